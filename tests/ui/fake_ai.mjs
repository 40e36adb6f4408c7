// The fake AI services (the fake_ai_server program) for the browser tests: started on
// loopback with the given arguments; answers {proc, services, relay} once both listen.
import { spawn } from 'node:child_process';
import path from 'node:path';
import { BIN } from './harness.mjs';

const FAKE = process.env.FAKE_AI_SERVER || path.join(path.dirname(BIN), 'tests', 'fake_ai_server');

export function startFake(args) {
  return new Promise((resolve, reject) => {
    const proc = spawn(FAKE, args, { stdio: ['ignore', 'pipe', 'inherit'] });
    let seen = '';
    proc.on('error', reject);
    proc.stdout.on('data', (chunk) => {
      seen += chunk;
      const services = seen.match(/services (http:\S+)/);
      const relay = seen.match(/relay (http:\S+)/);
      if (services && relay) resolve({ proc, services: services[1], relay: relay[1] });
    });
  });
}

// Turns AI on in the page with the fake's OpenAI service, its key saved and what is sent shown.
export async function useFakeOpenAi(page, fake, key) {
  return page.evaluate(async ({ address, key }) => {
    await Api.call('ai_key_set', 'openai', key);
    return Api.call('ai_settings_set', { enabled: true, provider: 'openai', base_urls: { openai: address },
      models: { openai: 'model-a' }, show_sent: true });
  }, { address: fake.services + '/v1', key });
}
