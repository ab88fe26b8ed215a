-- The brand revision a project was last conformed against. Existing projects count as
-- conformed against revision 1, which every brand has; a project inserted without a value is
-- stamped with its brand's current revision.
ALTER TABLE projects ADD COLUMN conformed_revision INTEGER;

UPDATE projects SET conformed_revision = 1;

CREATE TRIGGER projects_stamp_conformed_revision
AFTER INSERT ON projects
FOR EACH ROW
WHEN NEW.conformed_revision IS NULL
BEGIN
    UPDATE projects
    SET conformed_revision = (SELECT revision FROM brands WHERE id = NEW.brand_id)
    WHERE id = NEW.id;
END;
