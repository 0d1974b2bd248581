// The keyed index library: an ordered tree of text keys, each paired with a 32-bit record
// number, kept in one file. Linked into kzp and kz_udelp.
//
// Interface (the implementation fills in the records' inner fields):
//   int index_create(std::string_view name, IndexFile& f, int allow_duplicates);  -> 1
//   int index_open(std::string_view name, IndexFile& f, int allow_duplicates);    -> 1
//   int index_close(IndexFile& f);                                                -> 1
//   int index_find(IndexEntry& e, IndexFile& f);      1 found (e filled), 0 not found
//   int index_find_ge(IndexEntry& e, IndexFile& f);   1 exact, 0 next greater in e, -2 none
//   int index_insert(IndexEntry& e, IndexFile& f);    1 inserted, 0 duplicate refused
//   int index_first(IndexFile& f); int index_last(IndexFile& f);
//   int index_next(IndexEntry& e, IndexFile& f);      1 or -2
//   int index_prev(IndexEntry& e, IndexFile& f);      1 or -2
//   int index_delete(IndexEntry& e, IndexFile& f);    1 removed, 0 not present
// Every file error ends the program: "\n  %s - Record Number %ld\n" on standard output and
// exit code 1.
#pragma once
