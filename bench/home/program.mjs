// The Home page in the real program (WebKitGTK under Xvfb, through WebKitWebDriver): 100,000
// movies and 30,000 series against 1,000 and 300 in the same run, the titles of bench.mjs served
// by a fake Xtream panel on 127.0.0.1, so they reach the page through the real backend and bridge.
// Printed: every category row drawn after the movie list is decoded in the page, and the decoding
// itself; the longest task meanwhile; a second visit. Goals as in bench.mjs.
import { runRowsBench } from '../page/catalogueProgram.mjs';
import { HOME_LARGE, HOME_SMALL, titles } from './titles.mjs';

const of = ([m, s]) => ({ movies: titles(m, 'movie', 1), series: titles(s, 'series', 2) });
runRowsBench({
  label: 'Home',
  title: `Home page in the real program (WebKitGTK), large ${HOME_LARGE[0]} movies + ${HOME_LARGE[1]} series, small ${HOME_SMALL[0]} + ${HOME_SMALL[1]}`,
  small: of(HOME_SMALL),
  large: of(HOME_LARGE),
  rounds: Number(process.env.MORV_BENCH_HOME_ROUNDS ?? 3),
  taskNote: ', the series list decoded by the bridge among it',
});
