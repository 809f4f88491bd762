// The settings as INI text and as a link. The page never reads INI text
// itself - the plug-in's own lookup does, in the module - it only writes text
// and carries along the values the lookup found. texts are Maps from key to
// value text; keys is the settings table's order.

// A settings file: the section, then one "Key=text" line per key of texts,
// in table order.
export function settingsText(section, keys, texts) {
  const lines = [`[${section}]`];
  for (const key of keys) {
    if (texts.has(key)) {
      lines.push(`${key}=${texts.get(key)}`);
    }
  }
  return `${lines.join('\n')}\n`;
}

// The keys of the table that a link's query names (the first of each), with
// their texts; other parameters are no settings and are left out.
export function textsFromQuery(keys, search) {
  const query = new URLSearchParams(search);
  const texts = new Map();
  for (const key of keys) {
    const text = query.get(key);
    if (text !== null) {
      texts.set(key, text);
    }
  }
  return texts;
}

// The query of a link that opens texts again: "?Key=text&..." in table
// order, or "" when there is none.
export function queryFromTexts(keys, texts) {
  const query = new URLSearchParams();
  for (const key of keys) {
    if (texts.has(key)) {
      query.append(key, texts.get(key));
    }
  }
  const text = query.toString();
  return text ? `?${text}` : '';
}

// The texts the plug-in's lookup found in a run's settings: every key whose
// value was not empty, as the lookup returned it (trimmed, unquoted).
export function textsFromReport(report) {
  const texts = new Map();
  for (const line of report.explanations) {
    if (line.text !== '') {
      texts.set(line.key, line.text);
    }
  }
  return texts;
}
