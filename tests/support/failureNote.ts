// What the open pages showed when an end-to-end test failed, added to the failure's message: a CI
// log then says where a page stopped (its address and the start of its text), not only that a wait
// ran out.
import type { Browser, BrowserContext, Page } from 'playwright-core';
import type { RunnerTestCase } from 'vitest';

const browsers = new Set<Browser>();

// The latest errors the pages reported (uncaught, or written to the console as errors).
const pageErrors: string[] = [];

function watchContext(context: BrowserContext): void {
  const note = (text: string) => {
    pageErrors.push(text.replace(/\s+/g, ' ').slice(0, 300));
    if (pageErrors.length > 6) pageErrors.shift();
  };
  context.on('weberror', (error) => note(`uncaught: ${error.error().message}`));
  context.on('console', (message) => {
    if (message.type() === 'error') note(`console: ${message.text()}`);
  });
}

/** Keeps `browser`'s pages in view for the note until it disconnects. */
export function watchBrowser<T extends Browser>(browser: T): T {
  browsers.add(browser);
  browser.once('disconnected', () => browsers.delete(browser));
  for (const context of browser.contexts()) watchContext(context);
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (...args) => {
    const context = await newContext(...args);
    watchContext(context);
    return context;
  };
  return browser;
}

const MARK = 'pages at the failure:';

async function pageText(page: Page): Promise<string> {
  const text = page.evaluate(() => document.body?.innerText ?? '').catch(() => '(no answer)');
  const late = new Promise<string>((resolve) => setTimeout(() => resolve('(no answer in 3 s)'), 3_000));
  return (await Promise.race([text, late])).replace(/\s+/g, ' ').trim().slice(0, 200);
}

/** Forgets the errors the pages reported so far (before each test). */
export function forgetPageErrors(): void {
  pageErrors.length = 0;
}

/** Adds the note to the first error of a failed test, once. */
export async function notePagesOnFailure(test: RunnerTestCase): Promise<void> {
  const error = test.result?.state === 'fail' ? test.result.errors?.[0] : undefined;
  if (!error || error.message.includes(MARK)) return;
  const open = [...browsers]
    .flatMap((b) => b.contexts().flatMap((c) => c.pages()))
    .filter((page) => !page.isClosed());
  if (open.length === 0) return;
  const seen = await Promise.all(open.map(async (page) => `${page.url()} "${await pageText(page)}"`));
  const errors = pageErrors.length > 0 ? `\ntheir last errors: ${pageErrors.join(' | ')}` : '';
  const note = `${MARK} ${seen.join(' | ')}${errors}`;
  if (error.stack?.includes(error.message))
    error.stack = error.stack.replace(error.message, `${error.message}\n${note}`);
  error.message = `${error.message}\n${note}`;
}
