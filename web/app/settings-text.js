// The settings as INI text and as a link. The page never reads values out of
// INI text itself - the plug-in's own lookup does, in the module - nor
// edits a key's line: the module's settings edit does. It only tells whether
// a text holds more than the keys, and writes links from the values the
// lookup found. texts are Maps from key to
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

// The blanks the lookup trims around names and values.
const BLANKS = ' \t\v\f\x1a';
const trimBlanks = (text) => {
  let start = 0;
  let end = text.length;
  while (start < end && BLANKS.includes(text[start])) start += 1;
  while (end > start && BLANKS.includes(text[end - 1])) end -= 1;
  return text.slice(start, end);
};
// Names compare as the lookup compares them: ASCII letters folded.
const fold = (name) => name.replace(/[A-Z]/g, (c) => c.toLowerCase());

// The lines of text: each with its start, the end of its content and the end
// of its line end (CR LF, LF or a lone CR, as the lookup splits them).
function lines(text) {
  const found = [];
  const split = /\r\n|\n|\r/g;
  let start = 0;
  for (let match; (match = split.exec(text)) !== null;) {
    found.push({ start, end: match.index, next: match.index + match[0].length });
    start = match.index + match[0].length;
  }
  if (start < text.length) {
    found.push({ start, end: text.length, next: text.length });
  }
  return found;
}

// The edit that makes text into edited: { start, end, insert }, the range of
// text to replace and what with - all of the two but what they share at
// their start and end. A control's change is the module's settings edit
// (lumivex_settings_set, as the plug-in reads the text), made in the text
// box as this one edit so that its undo takes it back.
export function editBetween(text, edited) {
  let start = 0;
  while (start < text.length && start < edited.length && text[start] === edited[start]) start += 1;
  let end = 0;
  while (end < text.length - start && end < edited.length - start &&
    text[text.length - 1 - end] === edited[edited.length - 1 - end]) end += 1;
  return { start, end: text.length - end, insert: edited.slice(start, edited.length - end) };
}

// True when text holds nothing but the section's first header and lines of
// keys in it (and blank lines): nothing a person wrote that the controls do
// not show.
export function onlyKeys(text, section, keys) {
  const wanted = new Set(keys.map(fold));
  let headers = 0;
  for (const line of lines(text)) {
    const trimmed = trimBlanks(text.slice(line.start, line.end));
    if (trimmed === '') {
      continue;
    }
    if (trimmed.startsWith('[')) {
      const close = trimmed.lastIndexOf(']');
      headers += 1;
      if (headers > 1 || close !== trimmed.length - 1 || fold(trimBlanks(trimmed.slice(1, close))) !== fold(section)) {
        return false;
      }
      continue;
    }
    const equals = trimmed.indexOf('=');
    if (headers === 0 || equals < 0 || !wanted.has(fold(trimBlanks(trimmed.slice(0, equals))))) {
      return false;
    }
  }
  return true;
}

// text with an edit made.
export function applyEdit(text, edit) {
  return text.slice(0, edit.start) + edit.insert + text.slice(edit.end);
}

// A value a link may carry: an optional sign and decimal digits, nothing else.
export const isLinkValue = (text) => /^[+-]?[0-9]+$/.test(text);

// What a link's query gives: the keys of the table it names (without regard
// to case, the first of each) with their texts, in table order, and the values refused, as
// [key, text] pairs: a link value is one whole number, so nothing it holds
// can add lines or sections to the settings. Other parameters are no
// settings and are left out.
export function textsFromQuery(keys, search) {
  const byName = new Map(keys.map((key) => [fold(key), key]));
  const texts = new Map();
  const refused = [];
  const seen = new Set();
  for (const [name, text] of new URLSearchParams(search)) {
    const key = byName.get(fold(name));
    if (key === undefined || seen.has(key)) {
      continue;
    }
    seen.add(key);
    if (isLinkValue(text)) {
      texts.set(key, text);
    } else {
      refused.push([key, text]);
    }
  }
  const ordered = new Map(keys.filter((key) => texts.has(key)).map((key) => [key, texts.get(key)]));
  return { texts: ordered, refused };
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

// What a link holds of a run's settings: each key whose text the lookup found
// as a whole number in decimal, as written (in range or not); a value given
// in another form the lookup takes (hexadecimal, say) as the number it gave.
// Texts that gave a default are left out: the link gives the default too.
export function linkTextsFromReport(report) {
  const texts = new Map();
  for (const line of report.explanations) {
    if (isLinkValue(line.text)) {
      texts.set(line.key, line.text);
    } else if (line.text !== '' && !line.why) {
      texts.set(line.key, String(line.value));
    }
  }
  return texts;
}
