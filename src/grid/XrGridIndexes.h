#pragma once

#include <QtGlobal>

// A record's position in a grid's data, decided by insertion alone (0 = first record).
enum class TXrDataIndex : qsizetype {};
// A row as the view shows it. Equal to the data index while the view neither sorts nor
// filters; code that mixes the two must convert through the model.
enum class TXrViewRow : int {};

inline constexpr TXrDataIndex NoDataIndex{-1};
inline constexpr TXrViewRow NoViewRow{-1};
