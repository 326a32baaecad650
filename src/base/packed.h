// Packed storage of symmetric matrices: the lower triangle, row after row.
#ifndef FEDOROV_BASE_PACKED_H
#define FEDOROV_BASE_PACKED_H

namespace fedorov {

// p(p+1)/2, in 32-bit arithmetic as every count of the records.
inline int packed_size(int p) { return p * (p + 1) / 2; }

// Position of element (i, j), j <= i.
inline int packed_index(int i, int j) { return i * (i + 1) / 2 + j; }

}  // namespace fedorov

#endif
