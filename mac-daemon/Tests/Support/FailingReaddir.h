#pragma once
// A disk or a network share can fail a directory read part-way (EIO, ESTALE), which no folder on
// a local disk does on demand. A test program that calls this gets a readdir of its own: the next
// `reads` calls answer as usual (a listing also reads "." and ".."), and the one after fails with
// EIO, once. A negative count, the start, never fails.
namespace corvane::test {
void failReaddirAfter(int reads);
}
