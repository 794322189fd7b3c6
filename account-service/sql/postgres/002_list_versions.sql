-- The version of each user's block list of each kind, raised by every change to the list in the
-- statement that makes it. A client that keeps the version of the list it holds asks whether the
-- list changed at the cost of one lookup here. The versions of a user only ever grow, so a
-- version once handed out never names another state of the list. No reference to users: the
-- rows removed with an account would otherwise be written again by the removal's own triggers.
CREATE TABLE block_list_versions (
  user_id BIGINT NOT NULL,
  list    TEXT   NOT NULL,
  version BIGINT NOT NULL,
  PRIMARY KEY (user_id, list)
);

-- Raises the version of the list named by the trigger's argument, for the owner of the row before
-- and after the change. Concurrent changes of one list queue at its version row.
CREATE FUNCTION raise_block_list_version() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF TG_OP <> 'INSERT' THEN
    INSERT INTO block_list_versions AS v (user_id, list, version)
      VALUES (OLD.user_id, TG_ARGV[0], 1)
      ON CONFLICT (user_id, list) DO UPDATE SET version = v.version + 1;
  END IF;
  IF TG_OP <> 'DELETE' THEN
    INSERT INTO block_list_versions AS v (user_id, list, version)
      VALUES (NEW.user_id, TG_ARGV[0], 1)
      ON CONFLICT (user_id, list) DO UPDATE SET version = v.version + 1;
  END IF;
  RETURN NULL;
END
$$;

CREATE TRIGGER website_blocks_version AFTER INSERT OR UPDATE OR DELETE ON website_blocks
  FOR EACH ROW EXECUTE FUNCTION raise_block_list_version('website');
CREATE TRIGGER software_blocks_version AFTER INSERT OR UPDATE OR DELETE ON software_blocks
  FOR EACH ROW EXECUTE FUNCTION raise_block_list_version('software');
