// The radix-2 transform.
#include "fft.h"

#include <cmath>
#include <utility>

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
// fused multiply-add. Compiled also for processors with AVX2, where the
// compiler works two complex numbers at a time.
#if defined(__clang__)
#define KESTRANE_VECTORIZE  // clang vectorizes these loops at -O2 already
#else
#define KESTRANE_VECTORIZE optimize("O3")  // g++ -O2 leaves the stage scalar
#endif
__attribute__((target_clones("arch=x86-64-v3", "default"), KESTRANE_VECTORIZE)) void Stage(
    double* data, const double* twiddles, int size, int half) {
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

}  // namespace

void Fft::Transform(std::complex<double>* data, bool inverse) const {
    for (int i = 0; i < size_; i++) {
        if (i < reversed_[i]) std::swap(data[i], data[reversed_[i]]);
    }
    const std::complex<double>* table = inverse ? stage_inverse_.data() : stage_.data();
    double* raw = reinterpret_cast<double*>(data);
    for (int half = 1; half < size_; half *= 2)
        Stage(raw, reinterpret_cast<const double*>(table + half), size_, half);
}

}  // namespace kestrane
