-- The version of each user's block list of each kind, raised by every change to the list in the
-- statement that makes it. A client that keeps the version of the list it holds asks whether the
-- list changed at the cost of one lookup here. The versions of a user only ever grow, so a
-- version once handed out never names another state of the list. No reference to users: the
-- rows of an account that is deleted go on counting should its id come back.
CREATE TABLE block_list_versions (
  user_id INTEGER NOT NULL,
  list    TEXT    NOT NULL,
  version INTEGER NOT NULL,
  PRIMARY KEY (user_id, list)
) WITHOUT ROWID;

CREATE TRIGGER website_blocks_added AFTER INSERT ON website_blocks BEGIN
  INSERT INTO block_list_versions (user_id, list, version) VALUES (NEW.user_id, 'website', 1)
    ON CONFLICT (user_id, list) DO UPDATE SET version = version + 1;
END;
CREATE TRIGGER website_blocks_removed AFTER DELETE ON website_blocks BEGIN
  INSERT INTO block_list_versions (user_id, list, version) VALUES (OLD.user_id, 'website', 1)
    ON CONFLICT (user_id, list) DO UPDATE SET version = version + 1;
END;
CREATE TRIGGER website_blocks_changed AFTER UPDATE ON website_blocks BEGIN
  INSERT INTO block_list_versions (user_id, list, version) VALUES (OLD.user_id, 'website', 1)
    ON CONFLICT (user_id, list) DO UPDATE SET version = version + 1;
  INSERT INTO block_list_versions (user_id, list, version) VALUES (NEW.user_id, 'website', 1)
    ON CONFLICT (user_id, list) DO UPDATE SET version = version + 1;
END;

CREATE TRIGGER software_blocks_added AFTER INSERT ON software_blocks BEGIN
  INSERT INTO block_list_versions (user_id, list, version) VALUES (NEW.user_id, 'software', 1)
    ON CONFLICT (user_id, list) DO UPDATE SET version = version + 1;
END;
CREATE TRIGGER software_blocks_removed AFTER DELETE ON software_blocks BEGIN
  INSERT INTO block_list_versions (user_id, list, version) VALUES (OLD.user_id, 'software', 1)
    ON CONFLICT (user_id, list) DO UPDATE SET version = version + 1;
END;
CREATE TRIGGER software_blocks_changed AFTER UPDATE ON software_blocks BEGIN
  INSERT INTO block_list_versions (user_id, list, version) VALUES (OLD.user_id, 'software', 1)
    ON CONFLICT (user_id, list) DO UPDATE SET version = version + 1;
  INSERT INTO block_list_versions (user_id, list, version) VALUES (NEW.user_id, 'software', 1)
    ON CONFLICT (user_id, list) DO UPDATE SET version = version + 1;
END;
