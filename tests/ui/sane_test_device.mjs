// SANE's test backend as the program's only scanner, named in a dll.conf of our own (never the
// system's configuration, whose network backends probe the network). Call before useApp
// starts the program.
import fs from 'node:fs';
import path from 'node:path';

export function useSaneTestDevice(folder) {
  const sane = path.join(folder, 'sane');
  fs.mkdirSync(sane);
  fs.writeFileSync(path.join(sane, 'dll.conf'), 'test\n');
  fs.writeFileSync(path.join(sane, 'test.conf'),
    'number_of_devices 1\nmode Color\nresolution 50\ntest-picture "Color pattern"\nbr_x 60.0\nbr_y 80.0\n');
  process.env.SANE_CONFIG_DIR = sane;
}
