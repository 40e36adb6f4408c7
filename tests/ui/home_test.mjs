// The home screen: Carry on reading and Recent files right under Open, before the other ways in;
// More tools lists each tool once and none of the cards; the cards show the icon set's pictures.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makePdf, openPage, openByPath, drawn, shot, useApp, eventually } from './harness.mjs';

useApp();

test('Carry on reading and Recent files come straight under Open, above the web link and the tasks', async () => {
  const { page, problems } = await openPage();
  await openByPath(page, makePdf('carry on.pdf', 3));
  await drawn(page, 0);
  await page.focus('#pages');
  await page.keyboard.press('PageDown');
  await drawn(page, 1);
  await eventually(() => page.evaluate(async () => (await Api.call('recent')).carry_on), (card) => assert.equal(card?.page, 1));
  await page.click('#home-tab');
  await page.waitForSelector('#carry-on:not([hidden])');
  await page.waitForSelector('#recent:not([hidden])');
  assert.equal(await page.textContent('#carry-on-name'), 'carry on.pdf');

  const tops = await page.evaluate(() => Object.fromEntries(
    ['home-open', 'drop-zone', 'carry-on', 'recent', 'home-scan', 'weblink', 'task-cards', 'more-tools']
      .map((id) => [id, document.getElementById(id).getBoundingClientRect()])
      .map(([id, r]) => [id, { top: r.top, bottom: r.bottom }])));
  const order = Object.keys(tops).filter((id) => id !== 'drop-zone').sort((a, b) => tops[a].top - tops[b].top);
  assert.deepEqual(order, ['home-open', 'carry-on', 'recent', 'home-scan', 'weblink', 'task-cards', 'more-tools']);
  // Between the box holding Open (its path box in developer mode) and the card: only the gap.
  assert.ok(tops['carry-on'].top - tops['drop-zone'].bottom <= 32, JSON.stringify(tops));
  assert.ok(tops.recent.top - tops['carry-on'].bottom <= 32, JSON.stringify(tops));
  await shot(page, 'home-carry-on');
  assert.deepEqual(problems, []);
  await page.close();
});

test('More tools names each tool once and none of the cards; the cards show pictures of the icon set', async () => {
  const { page, problems } = await openPage();
  await page.click('#home-tab');   // the first test left a document open
  await page.waitForSelector('#task-cards .task-card');
  await page.click('#more-tools summary');
  const cards = await page.$$eval('#task-cards [data-task]', (all) => all.map((c) => c.dataset.task));
  const more = await page.$$eval('#more-tools-list [data-task]', (all) => all.map((c) => c.dataset.task));
  const tasks = await page.evaluate(async () => (await Api.call('task_list')).tasks.map((t) => t.id));
  assert.equal(cards.length, 5);
  assert.equal(new Set(more).size, more.length, `twice in More tools: ${more}`);
  assert.deepEqual(more.filter((id) => cards.includes(id)), [], 'a card again in More tools');
  assert.deepEqual([...cards, ...more].sort(), tasks.slice().sort());

  const pictures = await page.$$eval('#task-cards .task-card, #more-tools-list .task-card', (all) => all.map((card) => {
    const icon = card.querySelector('.task-icon .icon');
    const box = icon?.getBoundingClientRect();
    return { task: card.dataset.task, mask: icon ? getComputedStyle(icon).webkitMaskImage : 'none', wide: box?.width ?? 0 };
  }));
  for (const p of pictures) {
    assert.match(p.mask, /icons\/[a-z0-9-]+-symbolic\.svg/, `${p.task} has no picture`);
    assert.ok(p.wide >= 16, `${p.task}'s picture is ${p.wide} px wide`);
  }
  // A picture's file that doesn't load is a 404 among the problems.
  await shot(page, 'home-more-tools');
  assert.deepEqual(problems, []);
  await page.close();
});
