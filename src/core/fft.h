// The discrete Fourier transform of a power-of-two size: iterative radix-2
// Cooley-Tukey with plain complex multiplies (no fused multiply-add), so that
// the published error bound of the algorithm holds for what it computes.
#ifndef KESTRANE_CORE_FFT_H
#define KESTRANE_CORE_FFT_H

#include <complex>
#include <vector>

#include "util/kernel_choice.h"

namespace kestrane {

class Fft {
  public:
    // A transform of size 2^log2_size (at least 2).
    explicit Fft(int log2_size);
    int size() const { return size_; }
    int log2_size() const { return log2_size_; }
    // In place: the forward transform (sum x_j e^(-2 pi i jk / size)), or the
    // inverse one without the division by the size.
    void Forward(std::complex<double>* data) const { Transform(data, false); }
    void Inverse(std::complex<double>* data) const { Transform(data, true); }
    // A bound on the relative error (in the 2-norm) of a computed transform:
    // log2(size) eta / (1 - log2(size) eta), eta = mu + gamma_4 (sqrt 2 + mu),
    // with mu the error of the twiddle factors (taken as 2 u; they come from
    // the C library's cos and sin, correct to within an ulp).
    double ErrorBound() const;

  private:
    void Transform(std::complex<double>* data, bool inverse) const;
    int log2_size_;
    int size_;
    std::vector<std::complex<double>> twiddles_;  // e^(-2 pi i k / size), k < size / 2
    // The factors of the stage of half h at [h, 2h), forward and inverse.
    std::vector<std::complex<double>> stage_, stage_inverse_;
    std::vector<int> reversed_;  // bit-reversed indices
};

// The butterfly stages of every transform: the plain loop, or AVX2 where the
// processor has it (the default), with the same operations on every value.
// For tests; false when the processor lacks the kernel asked for (kSse2 has
// none here).
bool UseTransformKernel(SearchKernel kernel);

}  // namespace kestrane

#endif
