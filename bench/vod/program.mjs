// The Movies page in the real program (WebKitGTK under Xvfb, through WebKitWebDriver): 100,000
// movies against 1,000 in the same run, the lists of bench.mjs served by a fake Xtream panel on
// 127.0.0.1, so they reach the page through the real backend and bridge. Printed: every category
// row drawn after the list is decoded in the page, and the decoding itself; the longest task
// meanwhile; a second visit. Goals as in bench.mjs.
import { runRowsBench } from '../page/catalogueProgram.mjs';
import { movies } from './lists.mjs';

const LARGE = 100_000;
const SMALL = 1_000;
runRowsBench({
  label: 'Movies',
  title: `Movies page in the real program (WebKitGTK), ${LARGE} movies against ${SMALL}`,
  small: { movies: movies(SMALL) },
  large: { movies: movies(LARGE) },
  rounds: Number(process.env.MORV_BENCH_VOD_ROUNDS ?? 3),
});
