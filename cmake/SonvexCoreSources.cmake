# The core's sources, in the order a load meets its stages (docs/architecture.md),
# relative to the repository's root: the library and the fuzzer build the same list.
set(sonvex_core_sources
  src/TimeReader.cpp src/FlatStore.cpp src/TextDecoding.cpp src/TextWeights.cpp
  src/Tokenizer.cpp src/TimeOffset.cpp src/Builder.cpp src/TimeTexts.cpp
  src/PartIndex.cpp src/Queries.cpp src/QueryIndex.cpp src/FileAccess.cpp src/Lrcmanager.cpp
  # text encodings: the code page tables, the decoder, the detector, character widths
  src/Text.cpp src/EncodingDetector.cpp src/CharacterWidths.cpp src/CodePageTables.cpp
  src/SonvexText.cpp)
