// What `require()` gives: load() and RastError, and nothing else; the calls
// come from load(), which compiles the module once.
import type { Rasttools } from './index.js';

export type { Band, Dither, InspectOptions, Inspection, PackOptions, PcxHeader, PictureOptions, Rasttools, Rows } from './index.js';
export { RastError } from './index.js';

/** Compiles the module once; every later call gives the same calls. */
export declare function load(): Promise<Rasttools>;
