-- Project documents move to zarn-project/0.3. Brochures get the A4 page they always had
-- implicitly; other kinds get no geometry. Two statements, because json_set with an SQL NULL
-- argument would turn the whole document into NULL. updated_at is left alone, so project lists
-- keep their order.
UPDATE projects
SET data_json = json_set(
        data_json,
        '$.schemaVersion', 'zarn-project/0.3',
        '$.geometry', json('{"width":210,"height":297,"unit":"mm"}')
    )
WHERE kind = 'brochure';

UPDATE projects
SET data_json = json_set(data_json, '$.schemaVersion', 'zarn-project/0.3')
WHERE kind <> 'brochure';
