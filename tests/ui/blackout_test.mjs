// Black out: swept words and a dragged area leave the saved file for good.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { work, openPage, shot, status, useApp, dragOnPage, layoutOf, centre, markingPdf, openWhole, eventually, press } from './harness.mjs';

useApp();

const REMOVED = 'Removed for good - the hidden text is gone from the file, not just covered.';

test('black out a swept line and a dragged area, save, and another reader finds neither', async () => {
  const { page, problems } = await openPage();
  await openWhole(page, markingPdf('blackout.pdf'));
  const words = Object.fromEntries((await layoutOf(page)).words.map((w) => [w[4], w]));

  await press(page, '[data-tool="redact"]');
  await dragOnPage(page, centre(words.epsilon), centre(words.theta));
  await status(page, REMOVED);
  // Starting beside the words, the drag is an area.
  const [x0, , , y1] = words.Untouched;
  await dragOnPage(page, [x0 - 10, words.Untouched[1] - 4], [words.line[2] + 10, y1 + 4]);
  await status(page, REMOVED);
  await page.waitForSelector('.page-slot[data-page="0"][data-rendered="true"]');
  await shot(page, '40-blacked-out');
  // The status said so already for the swept line: the words left are waited for.
  await eventually(async () => (await layoutOf(page)).words.map((w) => w[4]),
    (left) => assert.deepEqual(left, ['Alpha', 'beta', 'gamma', 'delta']));

  await page.keyboard.press('Escape');
  await page.keyboard.press('Control+s');
  await status(page, 'Saved as blackout_edited.pdf.');
  const text = execFileSync('pdftotext', [path.join(work, 'blackout_edited.pdf'), '-']).toString();
  assert.match(text, /Alpha beta gamma delta/);
  for (const gone of ['epsilon', 'theta', 'Untouched']) assert.ok(!text.includes(gone), `${gone} in ${text}`);
  assert.deepEqual(problems, []);
  await page.close();
});

// A page that draws a form: a blue triangle across the area, one corner at 211.111, 590 (user
// space) inside it.
function formPdf(name) {
  const content = '0 0 1 rg 150 450 m 211.111 590 l 350 450 l f';
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Resources << /XObject << /Fx 4 0 R >> >> /Contents 5 0 R >>',
    `<< /Type /XObject /Subtype /Form /BBox [0 0 600 800] /Length ${content.length} >>\nstream\n${content}\nendstream`,
    '<< /Length 6 >>\nstream\n/Fx Do\nendstream',
  ];
  let out = '%PDF-1.7\n';
  const offsets = objects.map((body, i) => { const at = out.length; out += `${i + 1} 0 obj\n${body}\nendobj\n`; return at; });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n` + offsets.map((at) => String(at).padStart(10, '0') + ' 00000 n \n').join('');
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  const pdf = path.join(work, name);
  fs.writeFileSync(pdf, out, 'latin1');
  return pdf;
}

test('a dragged area cuts a drawing inside a form, and the saved file keeps only its outside part', async () => {
  const { page, problems } = await openPage();
  await openWhole(page, formPdf('drawn.pdf'));
  await press(page, '[data-tool="redact"]');
  // Page space (y from the top): x 100..300, y 200..400.
  await dragOnPage(page, [100, 200], [300, 400]);
  await status(page, REMOVED);
  await page.keyboard.press('Escape');
  await page.keyboard.press('Control+s');
  await status(page, 'Saved as drawn_edited.pdf.');
  const saved = path.join(work, 'drawn_edited.pdf');
  const trace = execFileSync('mutool', ['draw', '-F', 'trace', '-o', '-', saved]).toString();
  const points = [...trace.matchAll(/<(?:moveto|lineto) x="([-0-9.]+)" y="([-0-9.]+)"/g)].map((m) => [+m[1], +m[2]]);
  const slack = 3;  // the drag lands within a few points of where it was aimed
  const inside = points.filter(([x, y]) => x > 100 + slack && x < 300 - slack && y > 200 + slack && y < 400 - slack);
  assert.deepEqual(inside, [], 'no point of the drawing is left inside the area');
  assert.ok(points.some(([x]) => x > 300 + slack), 'the part outside the area is still drawn');
  const objects = execFileSync('qpdf', ['--qdf', '--object-streams=disable', saved, '-']).toString('latin1');
  assert.ok(!objects.includes('211.111'), 'the form as it was is gone from the file');
  assert.deepEqual(problems, []);
  await page.close();
});
