// The number a stored shape is named by, which the store's lines keep: where
// its parts lie and how many it has.
#ifndef SONVEX_SHAPENAME_H
#define SONVEX_SHAPENAME_H

#include <cstddef>
#include <cstdint>

// A shape as the store keeps it: its parts in shapeParts, as many as it has
// (two for a text of too many parts, whose roles stay), named by one number:
// where its first part lies, and in the top two bits how many parts it has.
inline constexpr int kShapeCountShift = 30;
inline constexpr std::uint32_t kShapeFirstPart = (std::uint32_t{1} << kShapeCountShift) - 1;
inline constexpr std::uint32_t kTooManyPartsCode = 3;  // two parts kept, partCount -1
constexpr std::uint32_t ShapeCountCode(std::uint32_t shape) { return shape >> kShapeCountShift; }
// -1 for a text of more than two parts.
constexpr std::int32_t ShapePartCount(std::uint32_t shape) {
  return ShapeCountCode(shape) == kTooManyPartsCode
             ? -1
             : static_cast<std::int32_t>(ShapeCountCode(shape));
}
// No shape names it: its first part would lie past what a shape may name.
inline constexpr std::uint32_t kNoShape = ~std::uint32_t{0};
// The parts of a line built from the shape: 0, 1 or 2; a text of more than
// two parts makes a line without parts.
constexpr std::size_t ShapeLineParts(std::uint32_t shape) {
  return ShapeCountCode(shape) == kTooManyPartsCode ? 0 : ShapeCountCode(shape);
}

#endif
