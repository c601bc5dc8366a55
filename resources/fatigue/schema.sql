-- The reel database (".rdb"): reels, reel types, tubing strings with their segments, and which
-- string is loaded on which reel. The program reads and writes rows but never creates tables; the
-- build makes the empty fatigue.rdb shipped with the program from this file.
--
-- Units: reels in whole inches and pounds; a string's od_value and its segments' thickness and
-- lengthS in metres (as the management dialogs keep them); deratingPer in percent.

CREATE TABLE config (
  name  TEXT PRIMARY KEY NOT NULL,
  value TEXT
);
INSERT INTO config (name, value) VALUES
  ('schema_version', '1'),
  ('length_unit', 'm');

CREATE TABLE reel_types (
  id        INTEGER PRIMARY KEY,
  type_desc TEXT NOT NULL
);
INSERT INTO reel_types (id, type_desc) VALUES
  (1, 'Land unit reel'),
  (2, 'Offshore reel'),
  (3, 'Transport spool');

CREATE TABLE reels (
  id               INTEGER PRIMARY KEY,
  reel_name        TEXT NOT NULL,
  model            TEXT,
  width_in         INTEGER,
  core_dia_in      INTEGER,
  flange_dia_in    INTEGER,
  empty_weight_lbs INTEGER,
  reel_type_id     INTEGER REFERENCES reel_types (id)
);

CREATE TABLE string_definition (
  id                INTEGER PRIMARY KEY,
  string_name       TEXT NOT NULL,
  manufacturer_name TEXT,
  material_name     TEXT,
  od_value          REAL
);

CREATE TABLE string_segments (
  id          INTEGER PRIMARY KEY,
  string_id   INTEGER NOT NULL REFERENCES string_definition (id),
  thickness   REAL,
  lengthS     REAL,
  weld        INTEGER,
  deratingPer REAL
);
CREATE INDEX string_segments_by_string ON string_segments (string_id);

-- A string is loaded on at most one reel, and a reel carries at most one string.
CREATE TABLE string_reels (
  string_id INTEGER PRIMARY KEY NOT NULL REFERENCES string_definition (id),
  reel_id   INTEGER NOT NULL UNIQUE REFERENCES reels (id)
);

-- A deleted string takes its segments and its assignment with it, whether or not the connection
-- enforces references.
CREATE TRIGGER string_definition_delete BEFORE DELETE ON string_definition
BEGIN
  DELETE FROM string_segments WHERE string_id = old.id;
  DELETE FROM string_reels WHERE string_id = old.id;
END;

-- A reel that carries a string is not deleted.
CREATE TRIGGER reels_delete_loaded BEFORE DELETE ON reels
WHEN EXISTS (SELECT 1 FROM string_reels WHERE reel_id = old.id)
BEGIN
  SELECT RAISE(ABORT, 'a string is loaded on this reel');
END;
