/*
 * Computes dot products of float samples with double kernel values, and mixtures of four kernel
 * rows, in portable, AVX2 and AVX-512 forms behind tables of function pointers. The probe asks the
 * processor which forms it can run, and callers reach them only through the tables it admits. The
 * target attributes let the vector forms compile in a baseline build, so calling one directly on
 * an older processor would be an illegal instruction. The forms group their additions differently,
 * so their results can differ in the last bits.
 */
#include "pipeline/kernel_sums.h"

#include <immintrin.h>

namespace kestrivo {

namespace {

// Baseline x86-64: four running sums let the additions overlap.
double dot_portable(const float* x, const double* k, size_t n) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    size_t m = 0;
    for (; m + 4 <= n; m += 4) {
        s0 += static_cast<double>(x[m]) * k[m];
        s1 += static_cast<double>(x[m + 1]) * k[m + 1];
        s2 += static_cast<double>(x[m + 2]) * k[m + 2];
        s3 += static_cast<double>(x[m + 3]) * k[m + 3];
    }
    // Up to three taps are left here; with n = 10 the loop above takes eight and this one takes
    // taps 8 and 9.
    for (; m < n; ++m) s0 += static_cast<double>(x[m]) * k[m];
    return (s0 + s1) + (s2 + s3);
}

// Adds the products of taps m to n - 1 of four runs to their sums: a vector loop's last taps, or all.
void add_dot4_from(const float* const x[4], const double* k, size_t m, size_t n, double sums[4]) {
    // The sums are added to, not reset, so the caller must have set them first.
    for (; m < n; ++m) {
        sums[0] += static_cast<double>(x[0][m]) * k[m];
        sums[1] += static_cast<double>(x[1][m]) * k[m];
        sums[2] += static_cast<double>(x[2][m]) * k[m];
        sums[3] += static_cast<double>(x[3][m]) * k[m];
    }
}

void dot4_portable(const float* const x[4], const double* k, size_t n, double sums[4]) {
    // The helper only accumulates, so the sums start from zero here.
    sums[0] = sums[1] = sums[2] = sums[3] = 0.0;
    add_dot4_from(x, k, 0, n, sums);
}

void blend4_portable(const double* k, size_t stride, const double mix[4], size_t n, double* out) {
    // The stride counts doubles, not bytes: with a stride of 32 the fourth row starts at k + 96.
    // Each row must hold n readable values.
    const double* k1 = k + stride;
    const double* k2 = k1 + stride;
    const double* k3 = k2 + stride;
    for (size_t m = 0; m < n; ++m) out[m] = ((mix[0] * k[m] + mix[1] * k1[m]) + mix[2] * k2[m]) + mix[3] * k3[m];
}

// Reads exactly four floats, with no alignment needed, and widens them before any multiplication
// so that the products are formed in double.
__attribute__((target("avx2,fma"))) __m256d widened4(const float* x) { return _mm256_cvtps_pd(_mm_loadu_ps(x)); }

__attribute__((target("avx2,fma"))) double lanes_sum4(__m256d v) {
    // Adds the upper half to the lower, then the two remaining lanes: 1, 2, 3, 4 become 4, 6 and
    // then 10.
    const __m128d pair = _mm_add_pd(_mm256_castpd256_pd128(v), _mm256_extractf128_pd(v, 1));
    return _mm_cvtsd_f64(_mm_add_sd(pair, _mm_unpackhi_pd(pair, pair)));
}

// Sixteen taps per round in four independent chains, enough to cover the latency of the multiply-adds.
__attribute__((target("avx2,fma"))) double dot_avx2(const float* x, const double* k, size_t n) {
    __m256d a0 = _mm256_setzero_pd(), a1 = _mm256_setzero_pd(), a2 = _mm256_setzero_pd(), a3 = _mm256_setzero_pd();
    size_t m = 0;
    // With n = 23, this loop takes 16 taps, the next takes four and the scalar loop the last
    // three.
    for (; m + 16 <= n; m += 16) {
        a0 = _mm256_fmadd_pd(widened4(x + m), _mm256_loadu_pd(k + m), a0);
        a1 = _mm256_fmadd_pd(widened4(x + m + 4), _mm256_loadu_pd(k + m + 4), a1);
        a2 = _mm256_fmadd_pd(widened4(x + m + 8), _mm256_loadu_pd(k + m + 8), a2);
        a3 = _mm256_fmadd_pd(widened4(x + m + 12), _mm256_loadu_pd(k + m + 12), a3);
    }
    // At most three rounds remain, so a single chain is enough.
    for (; m + 4 <= n; m += 4) a0 = _mm256_fmadd_pd(widened4(x + m), _mm256_loadu_pd(k + m), a0);
    double tail = 0.0;
    // The leftover taps go one by one, since a full vector read would pass the end of both arrays.
    for (; m < n; ++m) tail += static_cast<double>(x[m]) * k[m];
    return lanes_sum4(_mm256_add_pd(_mm256_add_pd(a0, a1), _mm256_add_pd(a2, a3))) + tail;
}

// Each kernel value is read once for the four outputs, whose sums form four independent chains.
__attribute__((target("avx2,fma"))) void dot4_avx2(const float* const x[4], const double* k, size_t n, double sums[4]) {
    const float *x0 = x[0], *x1 = x[1], *x2 = x[2], *x3 = x[3];
    __m256d a0 = _mm256_setzero_pd(), a1 = _mm256_setzero_pd(), a2 = _mm256_setzero_pd(), a3 = _mm256_setzero_pd();
    size_t m = 0;
    for (; m + 4 <= n; m += 4) {
        const __m256d kv = _mm256_loadu_pd(k + m);
        a0 = _mm256_fmadd_pd(widened4(x0 + m), kv, a0);
        a1 = _mm256_fmadd_pd(widened4(x1 + m), kv, a1);
        a2 = _mm256_fmadd_pd(widened4(x2 + m), kv, a2);
        a3 = _mm256_fmadd_pd(widened4(x3 + m), kv, a3);
    }
    // The sums are stored before the tail is added, because add_dot4_from continues from what they
    // hold.
    sums[0] = lanes_sum4(a0);
    sums[1] = lanes_sum4(a1);
    sums[2] = lanes_sum4(a2);
    sums[3] = lanes_sum4(a3);
    // The compiler leaves the upper register halves dirty on this path, which slows every SSE instruction
    // after it, here and in the caller; clearing them is explicit.
    _mm256_zeroupper();
    // m stands at the first tap not yet taken, so the tail covers the last n % 4 taps, or nothing.
    add_dot4_from(x, k, m, n, sums);
}

__attribute__((target("avx2,fma"))) void blend4_avx2(const double* k, size_t stride, const double mix[4], size_t n,
                                                     double* out) {
    const double* k1 = k + stride;
    const double* k2 = k1 + stride;
    const double* k3 = k2 + stride;
    // Each weight is copied into all four lanes, so one multiplication applies it to four
    // neighbouring taps of its row.
    const __m256d c0 = _mm256_set1_pd(mix[0]), c1 = _mm256_set1_pd(mix[1]);
    const __m256d c2 = _mm256_set1_pd(mix[2]), c3 = _mm256_set1_pd(mix[3]);
    size_t m = 0;
    for (; m + 4 <= n; m += 4) {
        // The first row starts the sum with a plain product and the other three are added to it,
        // so nothing of the old output is read.
        __m256d v = _mm256_mul_pd(c0, _mm256_loadu_pd(k + m));
        v = _mm256_fmadd_pd(c1, _mm256_loadu_pd(k1 + m), v);
        v = _mm256_fmadd_pd(c2, _mm256_loadu_pd(k2 + m), v);
        _mm256_storeu_pd(out + m, _mm256_fmadd_pd(c3, _mm256_loadu_pd(k3 + m), v));
    }
    // Finishes the last n % 4 values without writing past out[n - 1].
    for (; m < n; ++m) out[m] = ((mix[0] * k[m] + mix[1] * k1[m]) + mix[2] * k2[m]) + mix[3] * k3[m];
}

// The zero-masked forms, since this compiler's plain ones start from an undefined register and warn.
__attribute__((target("avx512f"))) __m512d widened8(const float* x) {
    // The mask 0xff keeps all eight lanes, so the zeroing form changes no value.
    return _mm512_maskz_cvtps_pd(0xff, _mm256_loadu_ps(x));
}

__attribute__((target("avx512f"))) double lanes_sum8(__m512d v) {
    double lane[8];
    _mm512_storeu_pd(lane, v);
    // Adds neighbours in pairs, then the pairs, in a fixed order.
    return ((lane[0] + lane[1]) + (lane[2] + lane[3])) + ((lane[4] + lane[5]) + (lane[6] + lane[7]));
}

__attribute__((target("avx512f"))) double dot_avx512(const float* x, const double* k, size_t n) {
    __m512d a0 = _mm512_setzero_pd(), a1 = _mm512_setzero_pd(), a2 = _mm512_setzero_pd(), a3 = _mm512_setzero_pd();
    size_t m = 0;
    // With n = 45, this loop takes 32 taps, the next takes eight and the masked step the last
    // five.
    for (; m + 32 <= n; m += 32) {
        a0 = _mm512_fmadd_pd(widened8(x + m), _mm512_loadu_pd(k + m), a0);
        a1 = _mm512_fmadd_pd(widened8(x + m + 8), _mm512_loadu_pd(k + m + 8), a1);
        a2 = _mm512_fmadd_pd(widened8(x + m + 16), _mm512_loadu_pd(k + m + 16), a2);
        a3 = _mm512_fmadd_pd(widened8(x + m + 24), _mm512_loadu_pd(k + m + 24), a3);
    }
    for (; m + 8 <= n; m += 8) a0 = _mm512_fmadd_pd(widened8(x + m), _mm512_loadu_pd(k + m), a0);
    // The last few taps through a zero-filled copy and a masked read, so that no read passes the end.
    float rest[8] = {};
    // At most seven samples are left, so the copy fits and its unused places stay zero.
    for (size_t r = 0; m + r < n; ++r) rest[r] = x[m + r];
    // One bit per remaining tap: five taps give (1 << 5) - 1 = 0x1f, and none give an empty mask.
    const __mmask8 lanes = static_cast<__mmask8>((1u << (n - m)) - 1u);
    // The masked-out kernel lanes read as zero, so they add nothing to the sum. With no taps left
    // this step leaves a1 as it was.
    a1 = _mm512_fmadd_pd(widened8(rest), _mm512_maskz_loadu_pd(lanes, k + m), a1);
    return lanes_sum8(_mm512_add_pd(_mm512_add_pd(a0, a1), _mm512_add_pd(a2, a3)));
}

__attribute__((target("avx512f"))) void dot4_avx512(const float* const x[4], const double* k, size_t n,
                                                    double sums[4]) {
    const float *x0 = x[0], *x1 = x[1], *x2 = x[2], *x3 = x[3];
    __m512d a0 = _mm512_setzero_pd(), a1 = _mm512_setzero_pd(), a2 = _mm512_setzero_pd(), a3 = _mm512_setzero_pd();
    size_t m = 0;
    for (; m + 8 <= n; m += 8) {
        const __m512d kv = _mm512_loadu_pd(k + m);
        a0 = _mm512_fmadd_pd(widened8(x0 + m), kv, a0);
        a1 = _mm512_fmadd_pd(widened8(x1 + m), kv, a1);
        a2 = _mm512_fmadd_pd(widened8(x2 + m), kv, a2);
        a3 = _mm512_fmadd_pd(widened8(x3 + m), kv, a3);
    }
    sums[0] = lanes_sum8(a0);
    sums[1] = lanes_sum8(a1);
    sums[2] = lanes_sum8(a2);
    sums[3] = lanes_sum8(a3);
    // Comes before the tail for the same reason as in dot4_avx2.
    _mm256_zeroupper();
    // Takes up to seven leftover taps, continuing from the sums just stored.
    add_dot4_from(x, k, m, n, sums);
}

__attribute__((target("avx512f"))) void blend4_avx512(const double* k, size_t stride, const double mix[4], size_t n,
                                                      double* out) {
    const double* k1 = k + stride;
    const double* k2 = k1 + stride;
    const double* k3 = k2 + stride;
    const __m512d c0 = _mm512_set1_pd(mix[0]), c1 = _mm512_set1_pd(mix[1]);
    const __m512d c2 = _mm512_set1_pd(mix[2]), c3 = _mm512_set1_pd(mix[3]);
    // The last round may be partial, so no separate tail loop is needed.
    for (size_t m = 0; m < n; m += 8) {
        // With n = 19 the masks are 0xff, 0xff and 0x07. Full rounds take the constant because
        // shifting by a large remainder would be undefined.
        const __mmask8 lanes = n - m >= 8 ? static_cast<__mmask8>(0xff) : static_cast<__mmask8>((1u << (n - m)) - 1u);
        __m512d v = _mm512_mul_pd(c0, _mm512_maskz_loadu_pd(lanes, k + m));
        v = _mm512_fmadd_pd(c1, _mm512_maskz_loadu_pd(lanes, k1 + m), v);
        v = _mm512_fmadd_pd(c2, _mm512_maskz_loadu_pd(lanes, k2 + m), v);
        // Only the lanes in the mask are written, so values of out beyond n stay untouched.
        _mm512_mask_storeu_pd(out + m, lanes, _mm512_fmadd_pd(c3, _mm512_maskz_loadu_pd(lanes, k3 + m), v));
    }
}

std::vector<const KernelSums*> probe() {
    // The tables are static because the returned vector holds only their addresses.
    static const KernelSums portable{&dot_portable, &dot4_portable, &blend4_portable, "portable"};
    static const KernelSums avx2{&dot_avx2, &dot4_avx2, &blend4_avx2, "AVX2+FMA"};
    static const KernelSums avx512{&dot_avx512, &dot4_avx512, &blend4_avx512, "AVX-512"};
    // The list runs from narrowest to widest, and kernel_sums relies on that order by taking the
    // last entry.
    std::vector<const KernelSums*> all{&portable};
    // Both features are checked because the AVX2 functions are compiled with FMA as well.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) all.push_back(&avx2);
    if (__builtin_cpu_supports("avx512f")) all.push_back(&avx512);
    return all;
}

}  // namespace

const std::vector<const KernelSums*>& runnable_kernel_sums() {
    // The static makes the probe run once, even when several threads ask first at the same time.
    static const std::vector<const KernelSums*> all = probe();
    return all;
}

// The portable table is in the list on every processor, so back() has an entry to return.
const KernelSums& kernel_sums() { return *runnable_kernel_sums().back(); }

}  // namespace kestrivo
