// Files LibreOffice makes for the browser tests, kept in the machine's fixture cache outside
// every clone (the same folder as the C++ tests' cache), under a name taken from the installed
// LibreOffice and the source: a later run on this machine, in any folder, reuses them.
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export function fixtureCacheDir() {
  const dir = process.env.ORLENZO_FIXTURE_CACHE ||
    path.join(process.env.XDG_CACHE_HOME || path.join(os.homedir(), '.cache'), 'orlenzo-test-fixtures');
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

// The installed program's file, size and time, so an upgrade makes the fixtures anew.
function programIdentity(program) {
  for (const dir of (process.env.PATH || '/usr/bin').split(':')) {
    const candidate = path.join(dir, program);
    try {
      const file = fs.realpathSync(candidate);
      const st = fs.statSync(file);
      return `${file} ${st.size} ${Math.floor(st.mtimeMs / 1000)}`;
    } catch { /* not in this folder */ }
  }
  return '';
}

// soffice --convert-to `to` of `file`, the result written into `outdir` as LibreOffice names it.
export function officeConvert(file, to, outdir, env = process.env) {
  const ext = to.split(':')[0];
  const name = `${path.parse(file).name}.${ext}`;
  const key = crypto.createHash('sha256')
    .update(`${programIdentity('soffice')}\0soffice\0${to}\0${path.basename(file)}\0`)
    .update(fs.readFileSync(file)).digest('hex').slice(0, 32);
  const kept = path.join(fixtureCacheDir(), `${key}.${ext}`);
  if (!fs.existsSync(kept)) {
    const work = fs.mkdtempSync(path.join(os.tmpdir(), 'orlenzo-fixture-'));
    try {
      execFileSync('soffice', [`-env:UserInstallation=file://${path.join(work, 'profile')}`, '--headless',
        '--convert-to', to, '--outdir', work, file], { stdio: 'ignore', timeout: 600000, env });
      // Moved into place under a name of this process's own, so a reader never sees half a file.
      const partial = `${kept}.${process.pid}`;
      fs.copyFileSync(path.join(work, name), partial);
      fs.renameSync(partial, kept);
    } finally {
      fs.rmSync(work, { recursive: true, force: true });
    }
  }
  fs.mkdirSync(outdir, { recursive: true });
  fs.copyFileSync(kept, path.join(outdir, name));
  return path.join(outdir, name);
}
