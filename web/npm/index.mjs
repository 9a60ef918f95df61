// Node, import: the calls themselves, the module compiled on import.
//   import { pack, crop, inspect, readHeader, readRows, bitmapHeader, fromPicture } from 'rasttools';
import api from './index.cjs';

export const { load, RastError } = api;
const calls = await load();
export const { pack, crop, inspect, readHeader, readRows, bitmapHeader, fromPicture } = calls;
export default calls;
