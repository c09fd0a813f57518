#include "trees/obb.h"

#include <cmath>
#include <emmintrin.h>
#if COLLIDE3D_WIDE_BOXES
#include <immintrin.h>
#endif

namespace collide3d {

// With T = a's axes . (b's centre - a's centre) and R[i][j] = a's axis i . b's axis j
// (each a dot product summed left to right), the gaps are
//   a's axis i     |T_i| - (((ha_i + hb_0 |R_i0|) + hb_1 |R_i1|) + hb_2 |R_i2|)
//   b's axis j     |(T_0 R_0j + T_1 R_1j) + T_2 R_2j| - (((hb_j + ha_0 |R_0j|) + ha_1 |R_1j|) + ha_2 |R_2j|)
//   a_i x b_j      |T_i2 R_i1j - T_i1 R_i2j| - ((ha_i1 |R_i2j| + ha_i2 |R_i1j|) + (hb_j1 |R_ij2| + hb_j2 |R_ij1|))
// with (i, i1, i2) and (j, j1, j2) cyclic; docs/accel.md bounds their rounding. Two lanes
// of SSE2 take two axes at once, each lane with exactly the operations above, so the
// answer does not depend on how they are grouped; groups most likely to tell boxes apart
// come first.
bool boxes_apart_sse2(const PlacedNode& a, const PlacedNode& b, double limit) {
  const __m128d sign = _mm_set1_pd(-0.0);
  const __m128d lim = _mm_set1_pd(limit);
  auto abs2 = [sign](__m128d v) { return _mm_andnot_pd(sign, v); };
  auto mul = [](__m128d x, __m128d y) { return _mm_mul_pd(x, y); };
  auto add = [](__m128d x, __m128d y) { return _mm_add_pd(x, y); };
  auto all = [](double x) { return _mm_set1_pd(x); };
  auto beyond = [lim](__m128d gap) { return _mm_movemask_pd(_mm_cmpgt_pd(gap, lim)) != 0; };
  auto low = [](__m128d v) { return _mm_cvtsd_f64(v); };
  auto high = [](__m128d v) { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); };

  const double d0 = b.centre[0] - a.centre[0], d1 = b.centre[1] - a.centre[1], d2 = b.centre[2] - a.centre[2];
  // a's axes 0 and 1, component k, side by side; axis 2 alone.
  const __m128d a0 = _mm_loadu_pd(a.axes[0]), a1 = _mm_loadu_pd(a.axes[1]), a2 = _mm_loadu_pd(a.axes[2]);
  const double a20 = a.axes[0][2], a21 = a.axes[1][2], a22 = a.axes[2][2];
  const __m128d b0 = _mm_loadu_pd(b.axes[0]), b1 = _mm_loadu_pd(b.axes[1]), b2 = _mm_loadu_pd(b.axes[2]);
  const double b20 = b.axes[0][2], b21 = b.axes[1][2], b22 = b.axes[2][2];

  // T_0, T_1 and T_2.
  const __m128d T01 = add(add(mul(a0, all(d0)), mul(a1, all(d1))), mul(a2, all(d2)));
  const double T2 = a20 * d0 + a21 * d1 + a22 * d2;
  // Column j of R for rows 0 and 1 (R_0j, R_1j); row 2 for columns 0 and 1; R_22.
  const __m128d C0 = add(add(mul(a0, all(b.axes[0][0])), mul(a1, all(b.axes[1][0]))), mul(a2, all(b.axes[2][0])));
  const __m128d C1 = add(add(mul(a0, all(b.axes[0][1])), mul(a1, all(b.axes[1][1]))), mul(a2, all(b.axes[2][1])));
  const __m128d C2 = add(add(mul(a0, all(b20)), mul(a1, all(b21))), mul(a2, all(b22)));
  const __m128d R2 = add(add(mul(all(a20), b0), mul(all(a21), b1)), mul(all(a22), b2));
  const double R22 = a20 * b20 + a21 * b21 + a22 * b22;
  const __m128d A0c = abs2(C0), A1c = abs2(C1), A2c = abs2(C2), A2r = abs2(R2);
  const double A22 = std::fabs(R22);
  const __m128d ha = _mm_loadu_pd(a.half), hb = _mm_loadu_pd(b.half);
  const double ha0 = a.half[0], ha1 = a.half[1], ha2 = a.half[2];
  const double hb0 = b.half[0], hb1 = b.half[1], hb2 = b.half[2];

  // a's axes 0 and 1, then 2.
  if (beyond(_mm_sub_pd(abs2(T01), add(add(add(ha, mul(all(hb0), A0c)), mul(all(hb1), A1c)), mul(all(hb2), A2c)))))
    return true;
  const double A20 = low(A2r), A21 = high(A2r);
  if (std::fabs(T2) - (ha2 + hb0 * A20 + hb1 * A21 + hb2 * A22) > limit) return true;

  // Rows 0 and 1 of R for columns 0 and 1.
  const __m128d R0 = _mm_unpacklo_pd(C0, C1), R1 = _mm_unpackhi_pd(C0, C1);
  const __m128d A0r = abs2(R0), A1r = abs2(R1);
  const double T0 = low(T01), T1 = high(T01);
  // b's axes 0 and 1, then 2.
  if (beyond(_mm_sub_pd(abs2(add(add(mul(all(T0), R0), mul(all(T1), R1)), mul(all(T2), R2))),
                        add(add(add(hb, mul(all(ha0), A0r)), mul(all(ha1), A1r)), mul(all(ha2), A2r)))))
    return true;
  const double R02 = low(C2), R12 = high(C2), A02 = std::fabs(R02), A12 = std::fabs(R12);
  if (std::fabs(T0 * R02 + T1 * R12 + T2 * R22) - (hb2 + ha0 * A02 + ha1 * A12 + ha2 * A22) > limit) return true;

  // a_i x b_j for j = 0 and 1: hb's part is (hb_1, hb_2) (|R_i2|, |R_i0|) plus
  // (hb_2, hb_0) (|R_i1|, |R_i2|).
  const __m128d hb12 = _mm_shuffle_pd(hb, all(hb2), 1), hb20 = _mm_unpacklo_pd(all(hb2), hb);
  auto rb = [&](__m128d Ar, double Ai2) {
    return add(mul(hb12, _mm_unpacklo_pd(all(Ai2), Ar)), mul(hb20, _mm_shuffle_pd(Ar, all(Ai2), 1)));
  };
  auto cross_beyond = [&](__m128d t, __m128d ra, __m128d r_b) { return beyond(_mm_sub_pd(abs2(t), add(ra, r_b))); };
  if (cross_beyond(_mm_sub_pd(mul(all(T2), R1), mul(all(T1), R2)), add(mul(all(ha1), A2r), mul(all(ha2), A1r)),
                   rb(A0r, A02)) ||
      cross_beyond(_mm_sub_pd(mul(all(T0), R2), mul(all(T2), R0)), add(mul(all(ha2), A0r), mul(all(ha0), A2r)),
                   rb(A1r, A12)) ||
      cross_beyond(_mm_sub_pd(mul(all(T1), R0), mul(all(T0), R1)), add(mul(all(ha0), A1r), mul(all(ha1), A0r)),
                   rb(A2r, A22)))
    return true;
  // a_i x b_2: rb = hb_0 |R_i1| + hb_1 |R_i0|.
  const double A00 = low(A0r), A01 = high(A0r), A10 = low(A1r), A11 = high(A1r);
  if (std::fabs(T2 * R12 - T1 * R22) - ((ha1 * A22 + ha2 * A12) + (hb0 * A01 + hb1 * A00)) > limit) return true;
  if (std::fabs(T0 * R22 - T2 * R02) - ((ha2 * A02 + ha0 * A22) + (hb0 * A11 + hb1 * A10)) > limit) return true;
  return std::fabs(T1 * R02 - T0 * R12) - ((ha0 * A12 + ha1 * A02) + (hb0 * A21 + hb1 * A20)) > limit;
}

#if COLLIDE3D_WIDE_BOXES
// The same test in four double lanes (AVX2), for processors that have them: lane i holds
// what belongs to axis i (of a box, of R's rows or columns, or of a group of gaps), so one
// instruction serves three axes. Each lane runs the operations of the formulas above; the
// fourth lane holds the zero padding of PlacedNode and is left out of every answer.
#define COLLIDE3D_AVX2 __attribute__((target("avx2")))
COLLIDE3D_AVX2 inline __m256d wide_all(double x) { return _mm256_set1_pd(x); }
COLLIDE3D_AVX2 inline __m256d wide_abs(__m256d v) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), v); }
// (x0, x1, x2) times the column (y0, y1, y2) summed left to right, lane by lane.
COLLIDE3D_AVX2 inline __m256d wide_dot(__m256d x0, __m256d y0, __m256d x1, __m256d y1, __m256d x2, __m256d y2) {
  return _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(x0, y0), _mm256_mul_pd(x1, y1)), _mm256_mul_pd(x2, y2));
}
// Which of lanes 0 to 2 hold a gap beyond the limit.
COLLIDE3D_AVX2 inline int wide_beyond(__m256d gap, __m256d limit) {
  return _mm256_movemask_pd(_mm256_cmp_pd(gap, limit, _CMP_GT_OQ)) & 7;
}

COLLIDE3D_AVX2 bool boxes_apart_wide(const PlacedNode& a, const PlacedNode& b, double limit) {
  const __m256d lim = wide_all(limit);
  const double d0 = b.centre[0] - a.centre[0], d1 = b.centre[1] - a.centre[1], d2 = b.centre[2] - a.centre[2];
  // Component k of a's three axes, and of b's.
  const __m256d a0 = _mm256_loadu_pd(a.axes[0]), a1 = _mm256_loadu_pd(a.axes[1]), a2 = _mm256_loadu_pd(a.axes[2]);
  const __m256d b0 = _mm256_loadu_pd(b.axes[0]), b1 = _mm256_loadu_pd(b.axes[1]), b2 = _mm256_loadu_pd(b.axes[2]);
  const __m256d ha = _mm256_loadu_pd(a.half), hb = _mm256_loadu_pd(b.half);
  const __m256d T = wide_dot(a0, wide_all(d0), a1, wide_all(d1), a2, wide_all(d2));
  // Columns of R: (R_0j, R_1j, R_2j).
  const __m256d C0 = wide_abs(wide_dot(a0, wide_all(b.axes[0][0]), a1, wide_all(b.axes[1][0]), a2, wide_all(b.axes[2][0])));
  const __m256d C1 = wide_abs(wide_dot(a0, wide_all(b.axes[0][1]), a1, wide_all(b.axes[1][1]), a2, wide_all(b.axes[2][1])));
  const __m256d C2 = wide_abs(wide_dot(a0, wide_all(b.axes[0][2]), a1, wide_all(b.axes[1][2]), a2, wide_all(b.axes[2][2])));
  const __m256d radius_a = _mm256_add_pd(
      _mm256_add_pd(_mm256_add_pd(ha, _mm256_mul_pd(wide_all(b.half[0]), C0)), _mm256_mul_pd(wide_all(b.half[1]), C1)),
      _mm256_mul_pd(wide_all(b.half[2]), C2));
  if (wide_beyond(_mm256_sub_pd(wide_abs(T), radius_a), lim)) return true;

  // Rows of R: (R_i0, R_i1, R_i2).
  const __m256d R0 = wide_dot(wide_all(a.axes[0][0]), b0, wide_all(a.axes[1][0]), b1, wide_all(a.axes[2][0]), b2);
  const __m256d R1 = wide_dot(wide_all(a.axes[0][1]), b0, wide_all(a.axes[1][1]), b1, wide_all(a.axes[2][1]), b2);
  const __m256d R2 = wide_dot(wide_all(a.axes[0][2]), b0, wide_all(a.axes[1][2]), b1, wide_all(a.axes[2][2]), b2);
  const __m256d A0 = wide_abs(R0), A1 = wide_abs(R1), A2 = wide_abs(R2);
  const __m256d T0 = _mm256_permute4x64_pd(T, 0x00), T1 = _mm256_permute4x64_pd(T, 0x55),
                T2 = _mm256_permute4x64_pd(T, 0xAA);
  const __m256d ha0 = wide_all(a.half[0]), ha1 = wide_all(a.half[1]), ha2 = wide_all(a.half[2]);
  const __m256d radius_b =
      _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(hb, _mm256_mul_pd(ha0, A0)), _mm256_mul_pd(ha1, A1)), _mm256_mul_pd(ha2, A2));
  if (wide_beyond(_mm256_sub_pd(wide_abs(wide_dot(T0, R0, T1, R1, T2, R2)), radius_b), lim)) return true;

  // a_i x b_j, lane j: hb's part is hb_j1 |R_ij2| + hb_j2 |R_ij1|, (j, j1, j2) cyclic.
  const __m256d hb1 = _mm256_permute4x64_pd(hb, 0xC9), hb2 = _mm256_permute4x64_pd(hb, 0xD2);  // lanes (1,2,0), (2,0,1)
  const __m256d rb0 = _mm256_add_pd(_mm256_mul_pd(hb1, _mm256_permute4x64_pd(A0, 0xD2)), _mm256_mul_pd(hb2, _mm256_permute4x64_pd(A0, 0xC9)));
  const __m256d rb1 = _mm256_add_pd(_mm256_mul_pd(hb1, _mm256_permute4x64_pd(A1, 0xD2)), _mm256_mul_pd(hb2, _mm256_permute4x64_pd(A1, 0xC9)));
  const __m256d rb2 = _mm256_add_pd(_mm256_mul_pd(hb1, _mm256_permute4x64_pd(A2, 0xD2)), _mm256_mul_pd(hb2, _mm256_permute4x64_pd(A2, 0xC9)));
  const __m256d t0 = _mm256_sub_pd(_mm256_mul_pd(T2, R1), _mm256_mul_pd(T1, R2));
  const __m256d t1 = _mm256_sub_pd(_mm256_mul_pd(T0, R2), _mm256_mul_pd(T2, R0));
  const __m256d t2 = _mm256_sub_pd(_mm256_mul_pd(T1, R0), _mm256_mul_pd(T0, R1));
  const __m256d ra0 = _mm256_add_pd(_mm256_mul_pd(ha1, A2), _mm256_mul_pd(ha2, A1));
  const __m256d ra1 = _mm256_add_pd(_mm256_mul_pd(ha2, A0), _mm256_mul_pd(ha0, A2));
  const __m256d ra2 = _mm256_add_pd(_mm256_mul_pd(ha0, A1), _mm256_mul_pd(ha1, A0));
  return (wide_beyond(_mm256_sub_pd(wide_abs(t0), _mm256_add_pd(ra0, rb0)), lim) |
          wide_beyond(_mm256_sub_pd(wide_abs(t1), _mm256_add_pd(ra1, rb1)), lim) |
          wide_beyond(_mm256_sub_pd(wide_abs(t2), _mm256_add_pd(ra2, rb2)), lim)) != 0;
}

COLLIDE3D_AVX2 void place_box_wide(const RelativeFrame& f, const NodeBox& box, PlacedNode& out) {
  const __m256d c0 = _mm256_loadu_pd(f.columns[0]), c1 = _mm256_loadu_pd(f.columns[1]),
                c2 = _mm256_loadu_pd(f.columns[2]);
  const __m256d centre = wide_dot(c0, wide_all(box.centre[0]), c1, wide_all(box.centre[1]), c2, wide_all(box.centre[2]));
  _mm256_storeu_pd(out.centre, _mm256_add_pd(centre, _mm256_loadu_pd(f.shift)));
  out.centre[3] = 0.0;
  // Component c of the three model axes.
  const __m256d m0 = _mm256_setr_pd(box.axis[0][0], box.axis[1][0], box.axis[2][0], 0.0);
  const __m256d m1 = _mm256_setr_pd(box.axis[0][1], box.axis[1][1], box.axis[2][1], 0.0);
  const __m256d m2 = _mm256_setr_pd(box.axis[0][2], box.axis[1][2], box.axis[2][2], 0.0);
  for (int k = 0; k < 3; ++k) {
    _mm256_storeu_pd(out.axes[k], wide_dot(wide_all(f.rot[k][0]), m0, wide_all(f.rot[k][1]), m1, wide_all(f.rot[k][2]), m2));
  }
}
#undef COLLIDE3D_AVX2
#endif

void place_box_plain(const RelativeFrame& f, const NodeBox& box, PlacedNode& out) {
  for (int k = 0; k < 3; ++k) {
    const double* r = f.rot[k];
    out.centre[k] = (r[0] * box.centre[0] + r[1] * box.centre[1] + r[2] * box.centre[2]) + f.shift[k];
    for (int j = 0; j < 3; ++j) out.axes[k][j] = r[0] * box.axis[j][0] + r[1] * box.axis[j][1] + r[2] * box.axis[j][2];
    out.axes[k][3] = 0.0;
  }
  out.centre[3] = 0.0;
}

bool wide_boxes_available() {
#if COLLIDE3D_WIDE_BOXES
  static const bool wide = __builtin_cpu_supports("avx2");
  return wide;
#else
  return false;
#endif
}

}  // namespace collide3d
