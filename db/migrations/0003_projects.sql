-- One row per project. data_json is the project document; the other columns are copies of
-- its fields for listing and filtering.
CREATE TABLE projects (
    id TEXT PRIMARY KEY,
    brand_id TEXT NOT NULL REFERENCES brands(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    kind TEXT NOT NULL,
    framework TEXT NOT NULL,
    directory TEXT NOT NULL,
    data_json TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE INDEX idx_projects_brand ON projects(brand_id);
CREATE INDEX idx_projects_updated ON projects(updated_at DESC);
