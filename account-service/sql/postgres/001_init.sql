-- Accounts, their sign-in sessions, their two block lists and the attempts counted against the
-- service's limits. Times are Unix seconds; e-mail addresses are unique whatever their letter case.

CREATE TABLE users (
  id            BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  name          TEXT   NOT NULL,
  email         TEXT   NOT NULL,
  password_hash TEXT   NOT NULL,
  image         TEXT,
  created_at    BIGINT NOT NULL,
  updated_at    BIGINT NOT NULL
);
CREATE UNIQUE INDEX users_by_email ON users (lower(email));

-- Only the SHA-256 of a bearer token is kept; the token itself never reaches the disk.
CREATE TABLE sessions (
  id         BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  token_hash BYTEA  NOT NULL UNIQUE,
  user_id    BIGINT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  created_at BIGINT NOT NULL,
  expires_at BIGINT NOT NULL
);
CREATE INDEX sessions_by_user ON sessions (user_id);
CREATE INDEX sessions_by_expiry ON sessions (expires_at);

-- Identities never hand out an id twice, so a stale delete cannot hit a newer row.
CREATE TABLE website_blocks (
  id          BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  user_id     BIGINT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  website_url TEXT   NOT NULL,
  start_time  TEXT   NOT NULL,
  end_time    TEXT   NOT NULL,
  created_at  BIGINT NOT NULL
);
CREATE INDEX website_blocks_by_user ON website_blocks (user_id, id);

CREATE TABLE software_blocks (
  id                    BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  user_id               BIGINT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  software_process_name TEXT   NOT NULL,
  start_time            TEXT   NOT NULL,
  end_time              TEXT   NOT NULL,
  created_at            BIGINT NOT NULL
);
CREATE INDEX software_blocks_by_user ON software_blocks (user_id, id);

-- Counted attempts of the sign-in, sign-up and password-change limits, so that every service on
-- this database holds a client to one count. `scope` names the limit and what it counts
-- ("sign-in/account"), `key` the account or client address; `at` is in microseconds.
CREATE TABLE limit_attempts (
  id    BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  scope TEXT   NOT NULL,
  key   TEXT   NOT NULL,
  at    BIGINT NOT NULL
);
CREATE INDEX limit_attempts_by_key ON limit_attempts (scope, key, at);
CREATE INDEX limit_attempts_by_time ON limit_attempts (scope, at);
