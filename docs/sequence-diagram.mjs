#!/usr/bin/env node
// Draws a sequence diagram as SVG from a small text source, with nothing but Node.js.
//
//   node docs/sequence-diagram.mjs SOURCE.txt OUT.svg            writes OUT.svg
//   node docs/sequence-diagram.mjs --check SOURCE.txt OUT.svg [HINT]
//                                                                exit status 1 when OUT.svg is not
//                                                                what SOURCE.txt draws
//
// The source, one statement a line ("#" starts a comment line; blank lines are skipped):
//   participant ID Label text       a column, left to right in the order given
//   A -> B: text                    a request from A to B (solid arrow)
//   A --> B: text                   an answer or a message B did not ask for (dashed arrow)
//   note: text                      a band across every column (a phase, a condition)
// The output depends on the source only, so a check compares bytes.
import { readFileSync, writeFileSync } from 'node:fs';

const COLUMN = 260;      // distance between lifelines
const MARGIN = 20;       // left and right margin
const HEAD = 44;         // height of a participant's box
const ROW = 34;          // height of an arrow's row
const NOTE_ROW = 30;     // height of a note's row
const FONT = 'DejaVu Sans, Arial, Helvetica, sans-serif';

function escapeXml(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;');
}

// The statements of `source`; throws with the line's number on a line that is none of them.
function parse(source) {
  const participants = [];
  const steps = [];
  source.split('\n').forEach((raw, index) => {
    const line = raw.trim();
    if (line === '' || line.startsWith('#')) return;
    const where = `line ${index + 1}`;
    let match;
    if ((match = /^participant\s+(\S+)\s+(.+)$/.exec(line))) {
      if (participants.some((p) => p.id === match[1])) {
        throw new Error(`${where}: participant ${match[1]} given twice`);
      }
      participants.push({ id: match[1], label: match[2] });
    } else if ((match = /^note:\s*(.+)$/.exec(line))) {
      steps.push({ kind: 'note', text: match[1] });
    } else if ((match = /^(\S+)\s*(-->|->)\s*(\S+?)\s*:\s*(.+)$/.exec(line))) {
      const [, from, arrow, to, text] = match;
      for (const id of [from, to]) {
        if (!participants.some((p) => p.id === id)) {
          throw new Error(`${where}: unknown participant ${id}`);
        }
      }
      if (from === to) throw new Error(`${where}: an arrow needs two participants`);
      steps.push({ kind: 'arrow', from, to, dashed: arrow === '-->', text });
    } else {
      throw new Error(`${where}: not a statement: ${line}`);
    }
  });
  if (participants.length < 2) throw new Error('a diagram needs two participants or more');
  return { participants, steps };
}

// The SVG text of the parsed diagram.
function render({ participants, steps }) {
  const x = (id) => MARGIN + COLUMN / 2 + participants.findIndex((p) => p.id === id) * COLUMN;
  const width = MARGIN * 2 + COLUMN * participants.length;
  let y = MARGIN + HEAD + 16;
  const body = [];
  for (const step of steps) {
    if (step.kind === 'note') {
      body.push(`<rect class="note" x="${MARGIN}" y="${y}" width="${width - 2 * MARGIN}" ` +
                `height="${NOTE_ROW - 8}" rx="4"/>`);
      body.push(`<text class="note" x="${width / 2}" y="${y + (NOTE_ROW - 8) / 2 + 1}">` +
                `${escapeXml(step.text)}</text>`);
      y += NOTE_ROW;
      continue;
    }
    const from = x(step.from);
    const to = x(step.to);
    const lineY = y + ROW - 10;
    body.push(`<text x="${(from + to) / 2}" y="${lineY - 6}">${escapeXml(step.text)}</text>`);
    body.push(`<line class="${step.dashed ? 'answer' : 'request'}" x1="${from}" y1="${lineY}" ` +
              `x2="${to}" y2="${lineY}" marker-end="url(#arrow)"/>`);
    y += ROW;
  }
  const height = y + MARGIN;
  const heads = participants.map((p) => {
    const cx = x(p.id);
    return `<rect class="head" x="${cx - COLUMN / 2 + 12}" y="${MARGIN}" ` +
           `width="${COLUMN - 24}" height="${HEAD}" rx="6"/>\n` +
           `<text class="head" x="${cx}" y="${MARGIN + HEAD / 2 + 5}">${escapeXml(p.label)}</text>\n` +
           `<line class="life" x1="${cx}" y1="${MARGIN + HEAD}" x2="${cx}" y2="${height - MARGIN}"/>`;
  });
  return [
    `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" ` +
        `viewBox="0 0 ${width} ${height}" font-family="${FONT}" font-size="13">`,
    '<style>',
    'text { text-anchor: middle; fill: #1b1f24; }',
    'text.head { font-weight: bold; }',
    'text.note { font-style: italic; dominant-baseline: middle; }',
    'rect.head { fill: #e8eef6; stroke: #47617f; }',
    'rect.note { fill: #fff6d8; stroke: #c9b36b; }',
    'line.life { stroke: #9aa5b1; stroke-dasharray: 4 4; }',
    'line.request { stroke: #1b1f24; stroke-width: 1.4; }',
    'line.answer { stroke: #1b1f24; stroke-width: 1.4; stroke-dasharray: 6 4; }',
    '</style>',
    '<defs><marker id="arrow" viewBox="0 0 10 10" refX="10" refY="5" markerWidth="8" ' +
        'markerHeight="8" orient="auto-start-reverse"><path d="M0,0 L10,5 L0,10 z" ' +
        'fill="#1b1f24"/></marker></defs>',
    `<rect x="0" y="0" width="${width}" height="${height}" fill="#ffffff"/>`,
    ...heads,
    ...body,
    '</svg>',
    '',
  ].join('\n');
}

function main(args) {
  const check = args[0] === '--check';
  const [sourcePath, outPath, hint] = check ? args.slice(1) : args;
  if (!sourcePath || !outPath || (!check && hint !== undefined)) {
    console.error('usage: sequence-diagram.mjs [--check] SOURCE.txt OUT.svg [HINT]');
    return 2;
  }
  const svg = render(parse(readFileSync(sourcePath, 'utf8')));
  if (!check) {
    writeFileSync(outPath, svg);
    return 0;
  }
  let current = null;
  try {
    current = readFileSync(outPath, 'utf8');
  } catch {
    // Missing counts as out of date.
  }
  if (current === svg) return 0;
  console.error(`${outPath} is not what ${sourcePath} draws.\n` +
                `Redraw it with: ${hint ?? `node docs/sequence-diagram.mjs ${sourcePath} ${outPath}`}`);
  return 1;
}

try {
  process.exitCode = main(process.argv.slice(2));
} catch (error) {
  console.error(`sequence-diagram.mjs: ${error.message}`);
  process.exitCode = 2;
}
