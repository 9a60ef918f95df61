// What require() does not give: tsc must refuse it (the calls are load()'s).
import { pack } from 'rasttools';

pack(new Uint8Array(8));
