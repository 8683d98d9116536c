// The tables of an index file, version INDEX_VERSION (docs/index.md).
#pragma once

namespace indexing {

inline constexpr const char* INDEX_FORMAT = "qtrell function index";

// Narrow on purpose: the target-blind digest is kept as a 64-bit integer
// and the text digest as 32 bits (compared only among functions of one
// target-blind text), a made-up name as NULL, a function's extent as its
// size, callees as varints of their distance from it, and only the first
// function of each target-blind text has bands (the others are reached
// through functions_by_blind_text).
inline constexpr const char* INDEX_SCHEMA = R"sql(
CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;
CREATE TABLE files (
  id INTEGER PRIMARY KEY,
  path TEXT NOT NULL,
  sha256 BLOB NOT NULL UNIQUE,
  size INTEGER NOT NULL,
  format TEXT NOT NULL,
  machine TEXT NOT NULL);
CREATE TABLE functions (
  id INTEGER PRIMARY KEY,
  file INTEGER NOT NULL REFERENCES files (id),
  start INTEGER NOT NULL,
  size INTEGER NOT NULL,
  name TEXT,
  own_name INTEGER NOT NULL,
  code_crc INTEGER NOT NULL,
  text_digest INTEGER NOT NULL,
  blind_digest INTEGER NOT NULL,
  blocks INTEGER NOT NULL,
  edges INTEGER NOT NULL,
  instructions INTEGER NOT NULL,
  callees BLOB,
  sketch BLOB);
CREATE INDEX functions_by_blind_text ON functions (blind_digest);
CREATE TABLE bands (key INTEGER NOT NULL, function INTEGER NOT NULL, PRIMARY KEY (key, function)) WITHOUT ROWID;
)sql";

}  // namespace indexing
