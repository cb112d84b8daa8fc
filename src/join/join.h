// The natural join of two held tables on their columns of equal name.
#pragma once

#include "table/tabla.h"

namespace natjoin {

// A's columns, then those of B's columns whose names A lacks; A's rows in
// order, each followed in turn by every matching row of B, in B's order. Rows
// match when they agree on every pair of equally named columns; a row that has
// no cell at a paired position matches nothing. The query's evaluation streams
// the same rows without holding them (join/evaluate.h); this is the plain form.
tabla hozzaad(const tabla& a, const tabla& b);

}  // namespace natjoin
