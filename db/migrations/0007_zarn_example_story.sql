-- A revised origin story and a single author for the example brand. An UPDATE, so that a row
-- seeded by an earlier version is corrected as well.
UPDATE brands
SET data_json = json_set(
        data_json,
        '$.identity.story', 'Zarn began with a simple observation: design tools and coding agents now produce more assets than any team can review. Instead of adding reviewers, the team wrote the brand down as structured data that tools read directly: tokens for color, type and space, components with their slots and rules, and a voice with worked examples. Every asset starts from the same source, so it is on-brand from the first draft.',
        '$.meta.authors', json_array('Zarn Design Team')
    )
WHERE id = 'zarn-example';
