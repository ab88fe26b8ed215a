-- The example brand: a complete brand document with tokens, voice, components, examples,
-- surfaces, assets and rules. A brand row with this id that already exists is kept as it is.
INSERT OR IGNORE INTO brands (id, name, schema_version, fingerprint, data_json, created_at, updated_at)
VALUES (
    'zarn-example',
    'Zarn Example',
    'zarn-brand/0.1',
    NULL,
    '{
  "$schema": "https://zarn.example/schema/brand/0.1.json",
  "schemaVersion": "zarn-brand/0.1",
  "id": "zarn-example",
  "identity": {
    "name": "Zarn Example",
    "tagline": "Design that knows the rules.",
    "mission": "Treat a brand as structured, agent-readable data so every AI-generated asset is on-brand by construction, not by review.",
    "story": "Zarn grew out of a design team that kept correcting the same drafts: the wrong orange, a headline in the wrong weight, a button that said too much. The team wrote its brand down as data instead of a page of guidelines, and the drafts started arriving right the first time.",
    "audience": [
      {
        "id": "marketing-lead",
        "description": "Marketing leads who need every campaign asset to match the brand without a review bottleneck."
      },
      {
        "id": "engineer",
        "description": "Engineers who build interfaces with coding agents and want design decisions they can read as data."
      },
      {
        "id": "founder",
        "description": "Founders who need one consistent brand across the site, the deck and social posts from the first day."
      }
    ],
    "archetype": "creator"
  },
  "tokens": {
    "color": {
      "brand": {
        "orange": {
          "$value": "#E8401C",
          "$type": "color",
          "$description": "Action: buttons, links and the one thing to do next."
        },
        "sage": {
          "$value": "#B1BBB0",
          "$type": "color",
          "$description": "Balance: secondary surfaces and quiet accents."
        },
        "ash": {
          "$value": "#E9EEEA",
          "$type": "color",
          "$description": "Space: page backgrounds and room to breathe."
        },
        "eire-black": {
          "$value": "#000000",
          "$type": "color",
          "$description": "Structure: text, rules and outlines."
        },
        "ghost-white": {
          "$value": "#FFFFFF",
          "$type": "color",
          "$description": "Structure: surfaces and text on dark or orange fields."
        }
      },
      "semantic": {
        "action": {
          "$value": "{color.brand.orange}",
          "$type": "color",
          "$description": "Primary actions and links."
        },
        "balance": {
          "$value": "{color.brand.sage}",
          "$type": "color",
          "$description": "Secondary surfaces and dividers."
        },
        "space": {
          "$value": "{color.brand.ash}",
          "$type": "color",
          "$description": "Page background."
        },
        "structure": {
          "$value": "{color.brand.eire-black}",
          "$type": "color",
          "$description": "Borders and outlines."
        },
        "surface": {
          "$value": "{color.brand.ghost-white}",
          "$type": "color",
          "$description": "Cards, panels and dialogs."
        },
        "text": {
          "$value": "{color.brand.eire-black}",
          "$type": "color",
          "$description": "Body text and headings."
        },
        "text-muted": {
          "$value": "#000000A6",
          "$type": "color",
          "$description": "Secondary text: black at 65 percent opacity."
        }
      }
    },
    "typography": {
      "family": {
        "sans": {
          "$value": "Inter, system-ui, sans-serif",
          "$type": "fontFamily",
          "$description": "Text and headings."
        },
        "mono": {
          "$value": "JetBrains Mono, ui-monospace, monospace",
          "$type": "fontFamily",
          "$description": "Labels, code and figures."
        }
      },
      "weight": {
        "regular": {
          "$value": 400,
          "$type": "fontWeight",
          "$description": "Body text."
        },
        "medium": {
          "$value": 500,
          "$type": "fontWeight",
          "$description": "Subheads and buttons."
        },
        "bold": {
          "$value": 700,
          "$type": "fontWeight",
          "$description": "Headlines."
        }
      },
      "scale": {
        "label": {
          "$value": {
            "fontFamily": "{typography.family.mono}",
            "fontSize": "12px",
            "fontWeight": 400,
            "lineHeight": 1.2
          },
          "$type": "typography",
          "$description": "Eyebrows, tags and small labels."
        },
        "caption": {
          "$value": {
            "fontFamily": "{typography.family.sans}",
            "fontSize": "14px",
            "fontWeight": 400,
            "lineHeight": 1.4
          },
          "$type": "typography",
          "$description": "Captions and help text."
        },
        "body": {
          "$value": {
            "fontFamily": "{typography.family.sans}",
            "fontSize": "16px",
            "fontWeight": 400,
            "lineHeight": 1.5
          },
          "$type": "typography",
          "$description": "Running text."
        },
        "subhead": {
          "$value": {
            "fontFamily": "{typography.family.sans}",
            "fontSize": "20px",
            "fontWeight": 500,
            "lineHeight": 1.4
          },
          "$type": "typography",
          "$description": "Subheads and lead paragraphs."
        },
        "headline": {
          "$value": {
            "fontFamily": "{typography.family.sans}",
            "fontSize": "48px",
            "fontWeight": 700,
            "lineHeight": 1.1
          },
          "$type": "typography",
          "$description": "Section and page headlines."
        },
        "display": {
          "$value": {
            "fontFamily": "{typography.family.sans}",
            "fontSize": "72px",
            "fontWeight": 700,
            "lineHeight": 1.05
          },
          "$type": "typography",
          "$description": "Hero headlines and slide titles."
        }
      }
    },
    "dimension": {
      "space": {
        "0": {
          "$value": "0px",
          "$type": "dimension",
          "$description": "No space."
        },
        "1": {
          "$value": "4px",
          "$type": "dimension",
          "$description": "Hairline gaps inside controls."
        },
        "2": {
          "$value": "8px",
          "$type": "dimension",
          "$description": "Gaps between related items."
        },
        "3": {
          "$value": "16px",
          "$type": "dimension",
          "$description": "Default padding."
        },
        "4": {
          "$value": "24px",
          "$type": "dimension",
          "$description": "Padding of cards and panels."
        },
        "5": {
          "$value": "32px",
          "$type": "dimension",
          "$description": "Gaps between groups."
        },
        "6": {
          "$value": "48px",
          "$type": "dimension",
          "$description": "Gaps between sections on small screens."
        },
        "7": {
          "$value": "64px",
          "$type": "dimension",
          "$description": "Gaps between sections."
        },
        "8": {
          "$value": "96px",
          "$type": "dimension",
          "$description": "Space around hero sections."
        }
      },
      "radius": {
        "none": {
          "$value": "0px",
          "$type": "dimension",
          "$description": "Square corners."
        },
        "sm": {
          "$value": "4px",
          "$type": "dimension",
          "$description": "Badges and inputs."
        },
        "md": {
          "$value": "8px",
          "$type": "dimension",
          "$description": "Buttons and cards."
        },
        "lg": {
          "$value": "16px",
          "$type": "dimension",
          "$description": "Panels and dialogs."
        },
        "full": {
          "$value": "9999px",
          "$type": "dimension",
          "$description": "Pills and avatars."
        }
      },
      "border-width": {
        "sm": {
          "$value": "1px",
          "$type": "dimension",
          "$description": "Dividers and outlines."
        },
        "md": {
          "$value": "2px",
          "$type": "dimension",
          "$description": "Focus rings and emphasis."
        }
      }
    },
    "duration": {
      "fast": {
        "$value": "150ms",
        "$type": "duration",
        "$description": "Hover and press feedback."
      },
      "normal": {
        "$value": "250ms",
        "$type": "duration",
        "$description": "Panels and menus."
      },
      "slow": {
        "$value": "400ms",
        "$type": "duration",
        "$description": "Page-level transitions."
      }
    },
    "cubicBezier": {
      "ease-out": {
        "$value": [
          0.16,
          1,
          0.3,
          1
        ],
        "$type": "cubicBezier",
        "$description": "Quick start, gentle finish; for things that enter."
      }
    }
  },
  "voice": {
    "personality": [
      {
        "trait": "confident",
        "weight": 0.85
      },
      {
        "trait": "direct",
        "weight": 0.9
      },
      {
        "trait": "warm",
        "weight": 0.55
      },
      {
        "trait": "minimalist",
        "weight": 0.75
      },
      {
        "trait": "pioneering",
        "weight": 0.65
      },
      {
        "trait": "witty",
        "weight": 0.4
      },
      {
        "trait": "peer",
        "weight": 0.7
      }
    ],
    "vocabulary": {
      "preferred": [
        "build",
        "ship",
        "clear",
        "structured",
        "on-brand",
        "consistent",
        "tokens",
        "rules",
        "craft",
        "precise",
        "readable",
        "source",
        "system"
      ],
      "avoid": [
        "magical",
        "revolutionary",
        "game-changing",
        "seamless",
        "effortless",
        "synergy",
        "disrupt",
        "leverage",
        "unleash",
        "best-in-class",
        "world-class",
        "cutting-edge"
      ]
    },
    "tone": {
      "default": {
        "formality": 0.4,
        "energy": 0.6,
        "warmth": 0.5
      },
      "by-surface": {
        "web": {
          "formality": 0.4,
          "energy": 0.6,
          "warmth": 0.5
        },
        "email-transactional": {
          "formality": 0.6,
          "energy": 0.3,
          "warmth": 0.5
        },
        "email-marketing": {
          "formality": 0.35,
          "energy": 0.7,
          "warmth": 0.6
        },
        "social-reel": {
          "formality": 0.2,
          "energy": 0.85,
          "warmth": 0.6
        },
        "social-post": {
          "formality": 0.3,
          "energy": 0.7,
          "warmth": 0.6
        },
        "pitch-deck": {
          "formality": 0.55,
          "energy": 0.65,
          "warmth": 0.45
        }
      }
    },
    "examples": [
      {
        "context": "Product announcement headline",
        "good": "Your brand, readable by every tool you use.",
        "bad": "Unleash the magical power of revolutionary AI branding!"
      },
      {
        "context": "Error message",
        "good": "That color is not in your palette. Pick one of the brand colors or add it to the tokens first.",
        "bad": "Oops! Something went wrong with your seamless experience."
      },
      {
        "context": "Onboarding email subject",
        "good": "Your brand file is ready to use",
        "bad": "Welcome to the future of game-changing design synergy"
      },
      {
        "context": "Social caption",
        "good": "Same tokens, same voice, every draft. That is the whole trick.",
        "bad": "We are disrupting design forever. You will not believe this."
      },
      {
        "context": "Pitch-deck slide title",
        "good": "Brands are data now.",
        "bad": "The best-in-class, world-class branding platform."
      }
    ]
  },
  "components": {
    "button": {
      "description": "A clickable control that starts an action or follows a link.",
      "surfaces": [
        "web",
        "email-marketing",
        "email-transactional"
      ],
      "slots": [
        {
          "id": "label",
          "type": "string",
          "required": true,
          "maxLength": 24,
          "description": "A verb first: say what happens."
        },
        {
          "id": "href",
          "type": "url",
          "required": false
        },
        {
          "id": "icon",
          "type": "icon",
          "required": false,
          "description": "Optional trailing icon."
        }
      ],
      "variants": [
        {
          "id": "primary",
          "description": "Orange fill, ghost-white label; one per view.",
          "default": true
        },
        {
          "id": "secondary",
          "description": "Black outline, black label."
        },
        {
          "id": "ghost",
          "description": "Label only, underlined on hover."
        }
      ],
      "rules": [
        "Use the action color for the primary variant only.",
        "Write labels in sentence case without end punctuation."
      ]
    },
    "hero": {
      "description": "The opening section of a page: headline, subhead, one action and optional media.",
      "surfaces": [
        "web"
      ],
      "slots": [
        {
          "id": "eyebrow",
          "type": "string",
          "required": false,
          "maxLength": 32,
          "description": "Short mono label above the headline."
        },
        {
          "id": "headline",
          "type": "string",
          "required": true,
          "maxLength": 60
        },
        {
          "id": "subhead",
          "type": "richtext",
          "required": false,
          "maxLength": 160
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
          "description": "Text centered on the space color.",
          "default": true
        },
        {
          "id": "split-image",
          "description": "Text on the left, media on the right."
        }
      ],
      "rules": [
        "Lead with one clear headline.",
        "Use the display type size for the headline."
      ]
    },
    "card": {
      "description": "A bounded block that groups a title, text, media and one action.",
      "surfaces": [
        "web",
        "pitch-deck"
      ],
      "slots": [
        {
          "id": "title",
          "type": "string",
          "required": true,
          "maxLength": 48
        },
        {
          "id": "body",
          "type": "richtext",
          "required": false,
          "maxLength": 240
        },
        {
          "id": "media",
          "type": "image",
          "required": false
        },
        {
          "id": "icon",
          "type": "icon",
          "required": false
        },
        {
          "id": "cta",
          "type": "cta",
          "required": false
        },
        {
          "id": "highlighted",
          "type": "boolean",
          "required": false,
          "description": "Draws the card with an orange border."
        }
      ],
      "variants": [
        {
          "id": "default",
          "description": "Surface background, thin structure border.",
          "default": true
        },
        {
          "id": "feature",
          "description": "Icon above the title, no border."
        },
        {
          "id": "pricing",
          "description": "Price in the headline size, list of inclusions, one action."
        }
      ],
      "rules": [
        "Keep one primary action per card.",
        "Highlight at most one card in a row."
      ]
    },
    "form": {
      "description": "Labelled fields with a submit action.",
      "surfaces": [
        "web"
      ],
      "slots": [
        {
          "id": "fields",
          "type": "richtext",
          "required": true
        },
        {
          "id": "submit-label",
          "type": "string",
          "required": true,
          "maxLength": 24
        },
        {
          "id": "help-text",
          "type": "richtext",
          "required": false,
          "maxLength": 160
        }
      ],
      "variants": [
        {
          "id": "stacked",
          "description": "One field per row, labels above.",
          "default": true
        },
        {
          "id": "inline",
          "description": "Field and button on one row, for a single input."
        }
      ],
      "rules": [
        "Label every field.",
        "Say what went wrong and how to fix it next to the field."
      ]
    },
    "navbar": {
      "description": "The navigation bar at the top of every page.",
      "surfaces": [
        "web"
      ],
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
          "id": "transparent",
          "description": "No background; over a hero only.",
          "default": true
        },
        {
          "id": "solid",
          "description": "Surface background with a bottom border."
        }
      ],
      "rules": [
        "Keep navigation to one row.",
        "No more than five items."
      ]
    },
    "footer": {
      "description": "The closing band of a page with links and legal text.",
      "surfaces": [
        "web"
      ],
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
        },
        {
          "id": "rich",
          "description": "Link columns, logo and legal line on the black field."
        }
      ],
      "rules": [
        "Include legal and copyright text."
      ]
    },
    "modal": {
      "description": "A dialog above the page that asks for a decision.",
      "surfaces": [
        "web"
      ],
      "slots": [
        {
          "id": "title",
          "type": "string",
          "required": true,
          "maxLength": 48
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
          "description": "Surface panel over a dimmed page.",
          "default": true
        },
        {
          "id": "destructive",
          "description": "Primary action in black; the title names what is lost."
        }
      ],
      "rules": [
        "Always offer a way to dismiss.",
        "Name the action on the button, not \"OK\"."
      ]
    },
    "badge": {
      "description": "A small label that marks a status or a category.",
      "surfaces": [
        "web",
        "pitch-deck"
      ],
      "slots": [
        {
          "id": "label",
          "type": "string",
          "required": true,
          "maxLength": 16
        }
      ],
      "variants": [
        {
          "id": "neutral",
          "description": "Black text on ash.",
          "default": true
        },
        {
          "id": "action",
          "description": "Ghost-white text on orange."
        },
        {
          "id": "outline",
          "description": "Black outline, no fill."
        }
      ],
      "rules": [
        "Keep the label to one or two words."
      ]
    },
    "cover": {
      "description": "The first slide of a pitch deck.",
      "surfaces": [
        "pitch-deck"
      ],
      "slots": [
        {
          "id": "title",
          "type": "string",
          "required": true,
          "maxLength": 40
        },
        {
          "id": "tagline",
          "type": "string",
          "required": false,
          "maxLength": 60
        },
        {
          "id": "value-prop",
          "type": "richtext",
          "required": false,
          "maxLength": 120
        },
        {
          "id": "raise-label",
          "type": "string",
          "required": false,
          "maxLength": 32
        },
        {
          "id": "subtitle",
          "type": "string",
          "required": false,
          "maxLength": 60
        },
        {
          "id": "mascot-image",
          "type": "image",
          "required": false
        },
        {
          "id": "background-image",
          "type": "image",
          "required": false
        },
        {
          "id": "social-links",
          "type": "richtext",
          "required": false
        }
      ],
      "rules": [
        "Show the logo and the tagline; nothing else competes with the title."
      ]
    },
    "problem": {
      "description": "The slide that states the problem the company solves.",
      "surfaces": [
        "pitch-deck"
      ],
      "slots": [
        {
          "id": "title",
          "type": "string",
          "required": true,
          "maxLength": 48
        },
        {
          "id": "points",
          "type": "richtext",
          "required": true,
          "description": "Three short points at most."
        }
      ],
      "rules": [
        "State the problem in the reader''s terms, with one number if there is one."
      ]
    },
    "ask": {
      "description": "The closing slide with the amount raised and what it pays for.",
      "surfaces": [
        "pitch-deck"
      ],
      "slots": [
        {
          "id": "title",
          "type": "string",
          "required": true,
          "maxLength": 40
        },
        {
          "id": "ask-amount",
          "type": "string",
          "required": true,
          "maxLength": 24
        },
        {
          "id": "use-of-funds",
          "type": "richtext",
          "required": false
        },
        {
          "id": "runway",
          "type": "string",
          "required": false,
          "maxLength": 32
        },
        {
          "id": "close-callout",
          "type": "string",
          "required": false,
          "maxLength": 80
        }
      ],
      "rules": [
        "Put the amount in the display size on the orange field."
      ]
    }
  },
  "examples": {
    "hero": [
      {
        "id": "zarn-landing-hero",
        "description": "The centered hero of the landing page.",
        "artifact": {
          "kind": "code",
          "language": "tsx",
          "content": "export function LandingHero() {\n  return (\n    <section className=\"hero hero--centered\">\n      <p className=\"hero__eyebrow\">Brand as data</p>\n      <h1 className=\"hero__headline\">Design that knows the rules.</h1>\n      <p className=\"hero__subhead\">\n        Give every tool the same tokens, components and voice, and every draft starts on-brand.\n      </p>\n      <a className=\"button button--primary\" href=\"/start\">\n        Start with your brand\n      </a>\n    </section>\n  );\n}\n"
        },
        "canonical": true
      }
    ],
    "button": [
      {
        "id": "zarn-primary-cta",
        "description": "The primary call to action, styled from the semantic tokens.",
        "artifact": {
          "kind": "code",
          "language": "tsx",
          "content": "type PrimaryCtaProps = { href: string; children: string };\n\nexport function PrimaryCta({ href, children }: PrimaryCtaProps) {\n  return (\n    <a\n      href={href}\n      className=\"inline-flex items-center rounded-md bg-[var(--color-semantic-action)] px-6 py-3 font-medium text-[var(--color-semantic-surface)]\"\n    >\n      {children}\n    </a>\n  );\n}\n"
        },
        "canonical": true
      }
    ],
    "social-reel": [
      {
        "id": "zarn-launch-reel",
        "description": "A fifteen-second launch reel script with on-screen text.",
        "artifact": {
          "kind": "text",
          "content": "0-3 s: Close-up of a brand file opening. On screen: \"Your brand, as data.\"\n3-8 s: The same tokens fill a landing page, an email and a slide. On screen: \"One source.\"\n8-12 s: A draft appears already in the right colors and type. On screen: \"On-brand from the first draft.\"\n12-15 s: Logo on ghost white. On screen: \"Zarn. Design that knows the rules.\"\n"
        },
        "canonical": true
      }
    ]
  },
  "surfaces": {
    "web": {
      "description": "The marketing site and product pages.",
      "constraints": {
        "min-width-px": 320,
        "max-content-width-px": 1280,
        "breakpoints-px": [
          640,
          960,
          1280
        ]
      },
      "voice-override": "web"
    },
    "email-marketing": {
      "description": "Newsletters and campaign emails.",
      "constraints": {
        "max-width-px": 600,
        "subject-max-length": 60,
        "preheader-max-length": 90
      },
      "voice-override": "email-marketing"
    },
    "email-transactional": {
      "description": "Receipts, sign-in links and account notices.",
      "constraints": {
        "max-width-px": 600,
        "subject-max-length": 70
      },
      "voice-override": "email-transactional",
      "token-overrides": {
        "color.semantic.action": "{color.brand.eire-black}"
      }
    },
    "pitch-deck": {
      "description": "Slides for investors and partners.",
      "constraints": {
        "aspect-ratio": "16:9",
        "size-px": [
          1920,
          1080
        ],
        "max-words-per-slide": 40
      },
      "voice-override": "pitch-deck"
    },
    "social-post": {
      "description": "Square and portrait posts in social feeds.",
      "constraints": {
        "aspect-ratios": [
          "1:1",
          "4:5"
        ],
        "size-px": [
          1080,
          1080
        ],
        "caption-max-length": 280
      },
      "voice-override": "social-post"
    },
    "social-story": {
      "description": "Full-screen vertical stories.",
      "constraints": {
        "aspect-ratio": "9:16",
        "size-px": [
          1080,
          1920
        ],
        "safe-area-top-px": 250,
        "safe-area-bottom-px": 250
      }
    },
    "social-reel": {
      "description": "Short vertical videos with on-screen text.",
      "constraints": {
        "aspect-ratio": "9:16",
        "size-px": [
          1080,
          1920
        ],
        "max-duration-s": 60
      },
      "voice-override": "social-reel"
    },
    "print": {
      "description": "Brochures, posters and cards.",
      "constraints": {
        "page-sizes": [
          "A4",
          "US Letter"
        ],
        "bleed-mm": 3,
        "min-resolution-dpi": 300,
        "color-space": "CMYK"
      }
    }
  },
  "assets": {
    "logo": {
      "primary": "assets://logos/zarn-logo.svg",
      "variants": {
        "wordmark-mono": "assets://logos/zarn-logo-grey.svg",
        "monogram": "assets://logos/zarn-icon.svg",
        "monogram-mono": "assets://logos/zarn-icon-grey.svg",
        "monogram-square": "assets://logos/zarn-icon-square.svg"
      },
      "min-size-px": 24,
      "clearspace": "1x",
      "background-rules": [
        "Use the full-color logo on ghost white or ash.",
        "Use the mono variants on photographs and on orange.",
        "Never place the logo on sage below 48 px."
      ]
    },
    "fonts": {
      "sans": {
        "family": "Inter",
        "source": "google-fonts"
      },
      "mono": {
        "family": "JetBrains Mono",
        "source": "google-fonts"
      }
    },
    "photography": {
      "style": "Natural light, real workspaces and hands at work; muted backgrounds that leave orange as the only strong color."
    },
    "illustration": {
      "style": "Flat shapes on a 4 px grid, black outlines of 2 px, with orange used for one element per scene."
    }
  },
  "rules": {
    "claims": {
      "must-never": [
        "guaranteed results",
        "100% accurate",
        "never makes mistakes",
        "replaces your design team",
        "fully autonomous",
        "no review needed",
        "works like magic"
      ],
      "must-cite": []
    },
    "accessibility": {
      "min-contrast": "AA",
      "preferred-contrast": "AAA",
      "reduce-motion-safe": true
    },
    "legal": {
      "regulated-industry": false
    },
    "custom": [
      {
        "id": "no-magical",
        "description": "Never call the product or its output magic or magical; say what it does.",
        "severity": "error",
        "applies-to": [
          "copy"
        ]
      },
      {
        "id": "name-spelling",
        "description": "Write the name as Zarn: capital Z, the rest lower case, never in all capitals in running text.",
        "severity": "error"
      },
      {
        "id": "stripe-comparison",
        "description": "Avoid comparisons with other payment or product companies; describe Zarn on its own terms.",
        "severity": "info",
        "applies-to": [
          "copy",
          "pitch-deck"
        ]
      },
      {
        "id": "no-emoji-rocket",
        "description": "Do not use the rocket emoji or other launch cliches.",
        "severity": "error",
        "applies-to": [
          "social-post",
          "social-story",
          "social-reel"
        ]
      },
      {
        "id": "voice-not-tool",
        "description": "Speak as a peer who builds alongside the reader, not as a tool describing its features.",
        "severity": "warning"
      },
      {
        "id": "open-source-framing",
        "description": "Describe the brand format as open and documented; do not suggest that the whole product is open source.",
        "severity": "info"
      }
    ]
  },
  "meta": {
    "version": "0.1.0",
    "schemaVersion": "zarn-brand/0.1",
    "created": "2026-05-19T00:00:00Z",
    "updated": "2026-05-19T00:00:00Z",
    "parent": null,
    "fingerprint": null,
    "authors": [
      "Zarn Design Team",
      "Zarn Brand Studio"
    ],
    "license": "CC-BY-SA-4.0"
  }
}',
    '2026-05-19T00:00:00Z',
    '2026-05-19T00:00:00Z'
);
