// The tokenizer: splits the file's bytes into lines and reads each line's tags
// into the store's tables (source lines, ID tags, time tags and the texts they
// carry). It reads the file buffer and writes the tokenizer's tables and the
// arena; an entry stored out of order takes its place once the tables are
// settled (FlatStore::Settle).
#ifndef SONVEX_TOKENIZER_H
#define SONVEX_TOKENIZER_H

#include "FlatStore.h"
#include "LoadObserver.h"

// Every line of the store's fileSize bytes, up to the first NUL: each is kept
// in sourceLines and tokenized, and its "[offset:N]" tags read into
// timeOffset. observer may be null.
void TokenizeFile(FlatStore& store, LoadObserver* observer);

// Stores what one line says: line is a run of the file buffer. Its line
// breaks, which a line of a file never holds, are dropped in every state.
void TokenizeLine(FlatStore& store, Span line, LoadObserver* observer);

#endif
