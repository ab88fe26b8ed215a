-- The starter brand offered on first launch. A brand row with this id that already exists is
-- kept as it is.
INSERT OR IGNORE INTO brands (id, name, schema_version, fingerprint, data_json, created_at, updated_at)
VALUES (
    'starter',
    'Starter',
    'zarn-brand/0.1',
    NULL,
    '{
  "$schema": "https://zarn.example/schema/brand/0.1.json",
  "schemaVersion": "zarn-brand/0.1",
  "id": "starter",
  "identity": {
    "name": "Starter",
    "tagline": "Edit this brand or create your own.",
    "story": "Starter brand pre-seeded on first launch. Edit or replace with your own.",
    "archetype": "everyman",
    "$extensions": {
      "zarn:role": "starter",
      "description": "Starter brand pre-seeded on first launch. Edit or replace with your own."
    }
  },
  "tokens": {
    "color": {
      "neutral": {
        "charcoal": {
          "$value": "#1a1a1a",
          "$type": "color",
          "$description": "Near-black charcoal for type and structure."
        },
        "white": {
          "$value": "#ffffff",
          "$type": "color",
          "$description": "White for surfaces and contrast."
        }
      },
      "accent": {
        "teal": {
          "$value": "#3a7d7b",
          "$type": "color",
          "$description": "Muted teal for actions, links and focus rings."
        }
      },
      "semantic": {
        "text": {
          "$value": "{color.neutral.charcoal}",
          "$type": "color"
        },
        "surface": {
          "$value": "{color.neutral.white}",
          "$type": "color"
        },
        "action": {
          "$value": "{color.accent.teal}",
          "$type": "color"
        }
      }
    },
    "typography": {
      "family": {
        "sans": {
          "$value": "system-ui, -apple-system, sans-serif",
          "$type": "fontFamily",
          "$description": "System sans-serif stack."
        },
        "mono": {
          "$value": "ui-monospace, monospace",
          "$type": "fontFamily",
          "$description": "System monospace stack."
        }
      },
      "weight": {
        "regular": {
          "$value": 400,
          "$type": "fontWeight"
        },
        "bold": {
          "$value": 700,
          "$type": "fontWeight"
        }
      }
    }
  },
  "components": {
    "button": {
      "description": "A clickable control that starts an action or follows a link.",
      "slots": [
        {
          "id": "label",
          "type": "string",
          "required": true
        },
        {
          "id": "href",
          "type": "url",
          "required": false
        },
        {
          "id": "icon",
          "type": "icon",
          "required": false
        }
      ],
      "variants": [
        {
          "id": "primary",
          "description": "Filled with the action color; the main action of a view.",
          "default": true
        },
        {
          "id": "secondary",
          "description": "Outlined; for actions beside the primary one."
        }
      ],
      "rules": [
        "Use the action color for the primary variant."
      ]
    },
    "card": {
      "description": "A bounded block that groups a title, body text, media and one action.",
      "slots": [
        {
          "id": "title",
          "type": "string",
          "required": true
        },
        {
          "id": "body",
          "type": "richtext",
          "required": false
        },
        {
          "id": "media",
          "type": "image",
          "required": false
        },
        {
          "id": "cta",
          "type": "cta",
          "required": false
        }
      ],
      "variants": [
        {
          "id": "default",
          "description": "Surface background with a thin border.",
          "default": true
        }
      ],
      "rules": [
        "Keep one primary action per card."
      ]
    },
    "hero": {
      "description": "The opening section of a page: a headline with supporting text and an action.",
      "slots": [
        {
          "id": "eyebrow",
          "type": "string",
          "required": false
        },
        {
          "id": "headline",
          "type": "string",
          "required": true
        },
        {
          "id": "subhead",
          "type": "richtext",
          "required": false
        },
        {
          "id": "cta",
          "type": "cta",
          "required": false
        },
        {
          "id": "media",
          "type": "image",
          "required": false
        }
      ],
      "variants": [
        {
          "id": "centered",
          "description": "Text centered over the surface color.",
          "default": true
        }
      ],
      "rules": [
        "Lead with one clear headline."
      ]
    },
    "form": {
      "description": "A set of labelled fields with a submit action.",
      "slots": [
        {
          "id": "fields",
          "type": "richtext",
          "required": true
        },
        {
          "id": "submit-label",
          "type": "string",
          "required": true
        },
        {
          "id": "help-text",
          "type": "richtext",
          "required": false
        }
      ],
      "variants": [
        {
          "id": "stacked",
          "description": "One field per row, labels above the fields.",
          "default": true
        }
      ],
      "rules": [
        "Label every field."
      ]
    },
    "navbar": {
      "description": "The navigation bar at the top of every page.",
      "slots": [
        {
          "id": "logo",
          "type": "image",
          "required": true
        },
        {
          "id": "nav-items",
          "type": "richtext",
          "required": false
        },
        {
          "id": "primary-cta",
          "type": "cta",
          "required": false
        }
      ],
      "variants": [
        {
          "id": "solid",
          "description": "Surface background with a bottom border.",
          "default": true
        }
      ],
      "rules": [
        "Keep navigation to one row."
      ]
    },
    "footer": {
      "description": "The closing band of a page with links and legal text.",
      "slots": [
        {
          "id": "columns",
          "type": "richtext",
          "required": false
        },
        {
          "id": "legal",
          "type": "richtext",
          "required": false
        },
        {
          "id": "logo",
          "type": "image",
          "required": false
        }
      ],
      "variants": [
        {
          "id": "minimal",
          "description": "One row of links above the legal line.",
          "default": true
        }
      ],
      "rules": [
        "Include legal and copyright text."
      ]
    },
    "modal": {
      "description": "A dialog above the page that asks for a decision or shows details.",
      "slots": [
        {
          "id": "title",
          "type": "string",
          "required": true
        },
        {
          "id": "body",
          "type": "richtext",
          "required": false
        },
        {
          "id": "primary",
          "type": "cta",
          "required": false
        },
        {
          "id": "cancel",
          "type": "cta",
          "required": false
        }
      ],
      "variants": [
        {
          "id": "default",
          "description": "Centered panel over a dimmed page.",
          "default": true
        }
      ],
      "rules": [
        "Always offer a way to dismiss."
      ]
    },
    "badge": {
      "description": "A small label that marks a status or a category.",
      "slots": [
        {
          "id": "label",
          "type": "string",
          "required": true
        }
      ],
      "variants": [
        {
          "id": "neutral",
          "description": "Charcoal text on a light tint.",
          "default": true
        }
      ],
      "rules": [
        "Keep the label to one or two words."
      ]
    }
  },
  "meta": {
    "version": "0.1.0",
    "schemaVersion": "zarn-brand/0.1",
    "created": "2026-01-01T00:00:00+00:00",
    "updated": "2026-01-01T00:00:00+00:00",
    "parent": null,
    "fingerprint": null
  }
}',
    '2026-01-01T00:00:00+00:00',
    '2026-01-01T00:00:00+00:00'
);
