// The radix-2 transform.
#include "core/fft.h"

#include <cmath>
#include <utility>

#include "util/kernel_choice.h"
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kestrane {

Fft::Fft(int log2_size) : log2_size_(log2_size), size_(1 << log2_size) {
    const double pi = 3.14159265358979323846;
    twiddles_.resize(size_ / 2);
    for (int k = 0; k < size_ / 2; k++) {
        const double angle = -2 * pi * k / size_;
        twiddles_[k] = std::complex<double>(std::cos(angle), std::sin(angle));
    }
    // The twiddle factors of each stage side by side (the stage of half h
    // takes every (size / 2h)-th), forward and inverse.
    stage_.resize(size_);
    stage_inverse_.resize(size_);
    for (int half = 1, stride = size_ / 2; half < size_; half *= 2, stride /= 2) {
        for (int k = 0; k < half; k++) {
            stage_[half + k] = twiddles_[k * stride];
            stage_inverse_[half + k] = std::conj(twiddles_[k * stride]);
        }
    }
    reversed_.resize(size_);
    for (int i = 0; i < size_; i++) {
        int r = 0;
        for (int b = 0; b < log2_size_; b++)
            r |= ((i >> b) & 1) << (log2_size_ - 1 - b);
        reversed_[i] = r;
    }
}

double Fft::ErrorBound() const {
    const double u = 1.1102230246251565e-16;
    const double mu = 2 * u;
    const double gamma4 = 4 * u / (1 - 4 * u);
    const double eta = mu + gamma4 * (std::sqrt(2.0) + mu);
    const double t = log2_size_ * eta;
    return t / (1 - t);
}

namespace {

// One butterfly stage of half h over data: the plain complex product (two
// products and a sum or difference each), then a sum and a difference; no
// fused multiply-add (StageAvx2 where the processor has AVX2).
void Stage(double* data, const double* twiddles, int size, int half) {
    for (int start = 0; start < size; start += 2 * half) {
        double* lo = data + 2 * start;
        double* hi = lo + 2 * half;
        for (int k = 0; k < half; k++) {
            const double wr = twiddles[2 * k], wi = twiddles[2 * k + 1];
            const double br = hi[2 * k], bi = hi[2 * k + 1];
            const double tr = wr * br - wi * bi;
            const double ti = wr * bi + wi * br;
            const double ar = lo[2 * k], ai = lo[2 * k + 1];
            lo[2 * k] = ar + tr;
            lo[2 * k + 1] = ai + ti;
            hi[2 * k] = ar - tr;
            hi[2 * k + 1] = ai - ti;
        }
    }
}

#if defined(__x86_64__)
// Stage with AVX2, two butterflies at a time (half 2 or more): the same
// products, sum and difference of each, lane by lane (the sum of the
// imaginary part taken as wr bi + wi br, which is wi br + wr bi exactly).
__attribute__((target("avx2"))) void StageAvx2(double* data, const double* twiddles, int size,
                                               int half) {
    for (int start = 0; start < size; start += 2 * half) {
        double* lo = data + 2 * start;
        double* hi = lo + 2 * half;
        for (int k = 0; k < half; k += 2) {
            const __m256d w = _mm256_loadu_pd(twiddles + 2 * k);  // wr0 wi0 wr1 wi1
            const __m256d wr = _mm256_movedup_pd(w);
            const __m256d wi = _mm256_permute_pd(w, 0xF);
            const __m256d b = _mm256_loadu_pd(hi + 2 * k);  // br0 bi0 br1 bi1
            const __m256d swapped = _mm256_permute_pd(b, 0x5);
            // wr br - wi bi, wr bi + wi br
            const __m256d t = _mm256_addsub_pd(_mm256_mul_pd(wr, b), _mm256_mul_pd(wi, swapped));
            const __m256d a = _mm256_loadu_pd(lo + 2 * k);
            _mm256_storeu_pd(lo + 2 * k, _mm256_add_pd(a, t));
            _mm256_storeu_pd(hi + 2 * k, _mm256_sub_pd(a, t));
        }
    }
}
#endif

// FirstStages is compiled also for processors with AVX2, where the compiler
// works two complex numbers at a time (KESTRANE_VECTORIZE).
// The stages of halves 1 and 2 over data at once, four points at a time:
// their factors are 1 and -i (forward) or i (inverse), taken exactly, so
// their products are the points themselves, swapped and negated. Exact
// factors are within the bound's twiddle error, so ErrorBound holds.
__attribute__((target_clones("arch=x86-64-v3", "default"), KESTRANE_VECTORIZE)) void FirstStages(
    double* data, int size, bool inverse) {
    const double turn = inverse ? 1.0 : -1.0;  // the factor of the fourth point is turn i
    for (int start = 0; start < size; start += 4) {
        double* p = data + 2 * start;
        // Half 1: (p0, p1) and (p2, p3).
        const double s0r = p[0] + p[2], s0i = p[1] + p[3];
        const double d0r = p[0] - p[2], d0i = p[1] - p[3];
        const double s1r = p[4] + p[6], s1i = p[5] + p[7];
        const double d1r = p[4] - p[6], d1i = p[5] - p[7];
        // Half 2: (s0, s1) by 1, (d0, d1) by turn i: turn i (x + iy) is
        // -turn y + turn x i.
        const double tr = -turn * d1i, ti = turn * d1r;
        p[0] = s0r + s1r;
        p[1] = s0i + s1i;
        p[4] = s0r - s1r;
        p[5] = s0i - s1i;
        p[2] = d0r + tr;
        p[3] = d0i + ti;
        p[6] = d0r - tr;
        p[7] = d0i - ti;
    }
}

#if defined(__x86_64__)
bool g_stage_avx2 = ProcessorHasAvx2();
#endif

}  // namespace

bool UseTransformKernel(SearchKernel kernel) {
    switch (kernel) {
        case SearchKernel::kPlain:
#if defined(__x86_64__)
            g_stage_avx2 = false;
#endif
            return true;
        case SearchKernel::kBest:
#if defined(__x86_64__)
            g_stage_avx2 = ProcessorHasAvx2();
#endif
            return true;
        case SearchKernel::kAvx2:
#if defined(__x86_64__)
            if (!ProcessorHasAvx2()) return false;
            g_stage_avx2 = true;
            return true;
#else
            return false;
#endif
        default:
            return false;
    }
}

void Fft::Transform(std::complex<double>* data, bool inverse) const {
    for (int i = 0; i < size_; i++) {
        if (i < reversed_[i]) std::swap(data[i], data[reversed_[i]]);
    }
    const std::complex<double>* table = inverse ? stage_inverse_.data() : stage_.data();
    double* raw = reinterpret_cast<double*>(data);
    int half = 1;
    if (size_ >= 4) {
        FirstStages(raw, size_, inverse);
        half = 4;
    }
#if defined(__x86_64__)
    if (g_stage_avx2 && half >= 2) {
        for (; half < size_; half *= 2)
            StageAvx2(raw, reinterpret_cast<const double*>(table + half), size_, half);
        return;
    }
#endif
    for (; half < size_; half *= 2)
        Stage(raw, reinterpret_cast<const double*>(table + half), size_, half);
}

}  // namespace kestrane
