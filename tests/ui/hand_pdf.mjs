// A small PDF written byte by byte: A4 pages of Helvetica text, a contents list (outline),
// an Info dictionary and form boxes - things mutool create can't add.

const pdfString = (text) => '(' + String(text).replace(/[\\()]/g, (c) => '\\' + c) + ')';

function dictionary(entries) {
  return '<< ' + Object.entries(entries).filter(([, v]) => v !== undefined).map(([k, v]) => `/${k} ${v}`).join(' ') + ' >>';
}

// A stream object's body.
const stream = (entries, content) =>
  `${dictionary({ ...entries, Length: Buffer.byteLength(content) })}\nstream\n${content}\nendstream`;

// Form boxes: each {page, kind: 'text' | 'check', name, rect (user space), value, checked}.
// A tick box draws its ticked look as a cross, so its on state has a name (/Yes).
function addFields(fields, add, objects, pageRefs, font) {
  const refs = fields.map((f) => {
    const [x0, y0, x1, y1] = f.rect;
    const common = { Type: '/Annot', Subtype: '/Widget', T: pdfString(f.name), Rect: `[${f.rect.join(' ')}]`, F: 4, P: `${pageRefs[f.page]} 0 R` };
    if (f.kind === 'text') {
      return add(dictionary({ ...common, FT: '/Tx', V: pdfString(f.value ?? ''), DA: pdfString('/Helv 12 Tf 0 g') }));
    }
    const box = { Type: '/XObject', Subtype: '/Form', BBox: `[0 0 ${x1 - x0} ${y1 - y0}]` };
    const on = add(stream(box, `0 g 1 w 2 2 m ${x1 - x0 - 2} ${y1 - y0 - 2} l S 2 ${y1 - y0 - 2} m ${x1 - x0 - 2} 2 l S`));
    const off = add(stream(box, ''));
    const state = f.checked ? '/Yes' : '/Off';
    return add(dictionary({ ...common, FT: '/Btn', V: state, AS: state, AP: `<< /N << /Yes ${on} 0 R /Off ${off} 0 R >> >>` }));
  });
  pageRefs.forEach((pageRef, i) => {
    const mine = fields.map((f, k) => (f.page === i ? `${refs[k]} 0 R` : '')).filter(Boolean);
    if (mine.length) objects[pageRef - 1] = objects[pageRef - 1].replace(/ >>$/, ` /Annots [${mine.join(' ')}] >>`);
  });
  return dictionary({ Fields: `[${refs.map((r) => r + ' 0 R').join(' ')}]`, DA: pdfString('/Helv 0 Tf 0 g'), DR: `<< /Font << /Helv ${font} 0 R >> >>` });
}

// `pages`: one list per page of [x, y, size, text] lines (PDF user space).
// `outline`: a tree of {title, page (index, or null for no destination), top, kids}.
// `fields`: form boxes (see addFields).
export function handPdf({ pages, outline = [], info = {}, fields = [] }) {
  const objects = [];                       // object n is objects[n - 1]
  const add = (body = '') => objects.push(body);   // answers the new object's number
  const catalog = add();
  const tree = add();
  const font = add(dictionary({ Type: '/Font', Subtype: '/Type1', BaseFont: '/Helvetica', Encoding: '/WinAnsiEncoding' }));
  const infoRef = add(dictionary(Object.fromEntries(Object.entries(info).map(([k, v]) => [k, pdfString(v)]))));

  const pageRefs = pages.map((lines) => {
    const content = lines.map(([x, y, size, text]) => `BT /F1 ${size} Tf ${x} ${y} Td ${pdfString(text)} Tj ET`).join('\n');
    const stream = add(`<< /Length ${Buffer.byteLength(content)} >>\nstream\n${content}\nendstream`);
    return add(dictionary({
      Type: '/Page', Parent: `${tree} 0 R`, MediaBox: '[0 0 595 842]',
      Resources: `<< /Font << /F1 ${font} 0 R >> >>`, Contents: `${stream} 0 R`,
    }));
  });
  objects[tree - 1] = dictionary({ Type: '/Pages', Kids: `[${pageRefs.map((r) => r + ' 0 R').join(' ')}]`, Count: pages.length });

  // Items first get their numbers, then their dictionaries (which name their neighbours).
  function items(list, parent) {
    const refs = list.map(() => add());
    list.forEach((item, i) => {
      const kids = items(item.kids || [], refs[i]);
      const dest = Number.isInteger(item.page) ? `[${pageRefs[item.page]} 0 R /XYZ null ${item.top ?? 842} null]` : undefined;
      objects[refs[i] - 1] = dictionary({
        Title: pdfString(item.title), Parent: `${parent} 0 R`, Dest: dest,
        Prev: i > 0 ? `${refs[i - 1]} 0 R` : undefined,
        Next: i + 1 < refs.length ? `${refs[i + 1]} 0 R` : undefined,
        First: kids.length ? `${kids[0]} 0 R` : undefined,
        Last: kids.length ? `${kids[kids.length - 1]} 0 R` : undefined,
        Count: kids.length || undefined,
      });
    });
    return refs;
  }
  let outlineRef;
  if (outline.length) {
    outlineRef = add();
    const top = items(outline, outlineRef);
    objects[outlineRef - 1] = dictionary({ Type: '/Outlines', First: `${top[0]} 0 R`, Last: `${top[top.length - 1]} 0 R`, Count: top.length });
  }
  const form = fields.length ? add(addFields(fields, add, objects, pageRefs, font)) : undefined;
  objects[catalog - 1] = dictionary({
    Type: '/Catalog', Pages: `${tree} 0 R`, Outlines: outlineRef && `${outlineRef} 0 R`, AcroForm: form && `${form} 0 R`,
  });

  let out = '%PDF-1.7\n';
  const offsets = objects.map((body, i) => {
    const at = Buffer.byteLength(out);
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
    return at;
  });
  const xref = Buffer.byteLength(out);
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  out += offsets.map((at) => String(at).padStart(10, '0') + ' 00000 n \n').join('');
  out += `trailer\n${dictionary({ Size: objects.length + 1, Root: `${catalog} 0 R`, Info: `${infoRef} 0 R` })}\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, 'latin1');
}
