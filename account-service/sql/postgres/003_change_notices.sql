-- Each service keeps recent sessions and block lists in memory. These notices, on the channel
-- hushgate_changes, tell every service on the database what changed, once the change commits:
-- "website:ID" or "software:ID" when that list of user ID changed (its version moved), and
-- "session:HEX" when the session of that token hash ended or its end moved, however it happened
-- (sign-out, a new password, the account removed, the expired swept away).

CREATE FUNCTION notify_block_list_change() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF TG_OP <> 'INSERT' THEN
    PERFORM pg_notify('hushgate_changes', OLD.list || ':' || OLD.user_id);
  END IF;
  IF TG_OP <> 'DELETE' THEN
    PERFORM pg_notify('hushgate_changes', NEW.list || ':' || NEW.user_id);
  END IF;
  RETURN NULL;
END
$$;

CREATE TRIGGER block_list_versions_notify AFTER INSERT OR UPDATE OR DELETE ON block_list_versions
  FOR EACH ROW EXECUTE FUNCTION notify_block_list_change();

CREATE FUNCTION notify_session_change() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  PERFORM pg_notify('hushgate_changes', 'session:' || encode(OLD.token_hash, 'hex'));
  RETURN NULL;
END
$$;

CREATE TRIGGER sessions_notify AFTER UPDATE OR DELETE ON sessions
  FOR EACH ROW EXECUTE FUNCTION notify_session_change();
