-- A full snapshot of a brand per edit. Rows are only ever added; brands.revision is the number
-- of the newest one. Every brand present now becomes its own revision 1.
CREATE TABLE brand_revisions (
    brand_id TEXT NOT NULL REFERENCES brands(id) ON DELETE CASCADE,
    revision INTEGER NOT NULL,
    name TEXT,
    data_json TEXT NOT NULL,
    created_at TEXT NOT NULL,
    PRIMARY KEY (brand_id, revision)
);

CREATE INDEX idx_brand_revisions_brand ON brand_revisions(brand_id, revision DESC);

ALTER TABLE brands ADD COLUMN revision INTEGER NOT NULL DEFAULT 1;

INSERT INTO brand_revisions (brand_id, revision, name, data_json, created_at)
SELECT id, 1, NULL, data_json, updated_at FROM brands;
