// What `import` gives: the calls themselves, the module compiled on import.
import type { Rasttools } from './index.js';

export type { Band, Dither, InspectOptions, Inspection, PackOptions, PcxHeader, PictureOptions, Rasttools, Rows } from './index.js';
export { RastError } from './index.js';

/** The calls below, once the module is compiled. */
export declare function load(): Promise<Rasttools>;

export declare const pack: Rasttools['pack'];
export declare const crop: Rasttools['crop'];
export declare const inspect: Rasttools['inspect'];
export declare const readHeader: Rasttools['readHeader'];
export declare const readRows: Rasttools['readRows'];
export declare const bitmapHeader: Rasttools['bitmapHeader'];
export declare const fromPicture: Rasttools['fromPicture'];
declare const calls: Rasttools;
export default calls;
