// The choice of the kernel of a computation: its plain loop, or a vector
// version where the processor runs it. Every kernel of a computation gives
// the same results, bit for bit; the best one the processor has is used, and
// tests may pick another.
#ifndef KESTRANE_UTIL_KERNEL_CHOICE_H
#define KESTRANE_UTIL_KERNEL_CHOICE_H

// The attribute of a loop the compiler should vectorize (with
// target_clones, also for AVX2): g++ -O2 leaves such loops scalar; an
// optimize attribute resets the options it does not name, so it names
// fp-contract=off again (without it g++ fused products into multiply-adds in
// the AVX2 build, changing results).
#if defined(__clang__)
#define KESTRANE_VECTORIZE  // clang vectorizes these loops at -O2 already
#else
#define KESTRANE_VECTORIZE optimize("O3", "fp-contract=off")
#endif

namespace kestrane {

enum class SearchKernel { kBest, kPlain, kSse2, kAvx2 };

// Whether the processor runs AVX2 (false off x86-64), for every kernel choice.
bool ProcessorHasAvx2();

// The kernels of one computation: the plain loop and the AVX2 one (none off
// x86-64). Best is AVX2 where the processor runs it.
template <class Fn>
struct Kernels {
    Fn plain, avx2;
    Fn Best() const { return avx2 != nullptr && ProcessorHasAvx2() ? avx2 : plain; }
    // Sets *in_use to the kernel asked for; false when the processor lacks it.
    bool Use(SearchKernel kernel, Fn* in_use) const {
        switch (kernel) {
            case SearchKernel::kPlain:
                *in_use = plain;
                return true;
            case SearchKernel::kBest:
                *in_use = Best();
                return true;
            case SearchKernel::kAvx2:
                if (avx2 == nullptr || !ProcessorHasAvx2()) return false;
                *in_use = avx2;
                return true;
            default:
                return false;
        }
    }
};

}  // namespace kestrane

#endif
