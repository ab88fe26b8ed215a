-- The starter brand is called "Default" in its row and in its document. Its role marker and
-- every other member of the document stay as they are.
UPDATE brands
SET name = 'Default',
    data_json = json_set(
        data_json,
        '$.identity.name', 'Default',
        '$.identity.story', 'Default brand pre-seeded on first launch. Edit or replace with your own.',
        '$.identity."$extensions".description', 'Default brand pre-seeded on first launch. Edit or replace with your own.'
    )
WHERE id = 'starter';
