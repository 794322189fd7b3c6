-- Accounts, their sign-in sessions and their two block lists.
-- Times are Unix seconds; e-mail addresses are unique whatever their letter case.

CREATE TABLE users (
  id            INTEGER PRIMARY KEY,
  name          TEXT    NOT NULL,
  email         TEXT    NOT NULL COLLATE NOCASE UNIQUE,
  password_hash TEXT    NOT NULL,
  image         TEXT,
  created_at    INTEGER NOT NULL,
  updated_at    INTEGER NOT NULL
);

-- Only the SHA-256 of a bearer token is kept; the token itself never reaches the disk.
CREATE TABLE sessions (
  id         INTEGER PRIMARY KEY,
  token_hash BLOB    NOT NULL UNIQUE,
  user_id    INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE INDEX sessions_by_user ON sessions (user_id);

-- AUTOINCREMENT: an id is never handed out twice, so a stale delete cannot hit a newer row.
CREATE TABLE website_blocks (
  id          INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id     INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  website_url TEXT    NOT NULL,
  start_time  TEXT    NOT NULL,
  end_time    TEXT    NOT NULL,
  created_at  INTEGER NOT NULL
);
CREATE INDEX website_blocks_by_user ON website_blocks (user_id, id);

CREATE TABLE software_blocks (
  id                    INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id               INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  software_process_name TEXT    NOT NULL,
  start_time            TEXT    NOT NULL,
  end_time              TEXT    NOT NULL,
  created_at            INTEGER NOT NULL
);
CREATE INDEX software_blocks_by_user ON software_blocks (user_id, id);
