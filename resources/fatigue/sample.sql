-- A small sample on top of schema.sql: three reels, three strings with their segments (metres),
-- one string loaded. Sizes are common coiled-tubing sizes (1.25 in to 2.375 in OD).
INSERT INTO reels (id, reel_name, model, width_in, core_dia_in, flange_dia_in, empty_weight_lbs, reel_type_id)
VALUES
  (1, 'Reel 1', 'CTU-150', 60, 48, 96, 9800, 1),
  (2, 'Reel 2', 'CTU-200', 72, 72, 138, 14500, 2),
  (3, 'Spool A', 'TS-90', 54, 60, 114, 7200, 3);

INSERT INTO string_definition (id, string_name, manufacturer_name, material_name, od_value) VALUES
  (1, 'String 1', 'Quality Tubing', 'QT-900', 0.0381),
  (2, 'String 2', 'Global Tubing', 'GT-90', 0.0508),
  (3, 'String 3', 'Precision Tubing', 'HS-80', 0.03175);

-- Lengths: 5,000 ft, 7,500 ft, 2,500 ft ... stored in metres.
INSERT INTO string_segments (string_id, thickness, lengthS, weld, deratingPer) VALUES
  (1, 0.0028448, 1524.0, 1, 40.0),
  (1, 0.0031750, 2286.0, 0, 10.0),
  (2, 0.0039624, 3048.0, 2, 90.0),
  (2, 0.0044196, 762.0, 0, 10.0),
  (3, 0.0024384, 2438.4, 0, 10.0);

INSERT INTO string_reels (string_id, reel_id) VALUES (1, 1);
