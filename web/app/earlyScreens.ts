// The modules of the first screens, asked for from the entry's second import on, while the first
// check of the stored sign-in runs and before the rest of the page's code is evaluated: the
// router waits for every module of the first path's routes before it draws anything, and a
// start without a sign-in goes on to /login, so both frames, the first screen of each and the
// sign-in screen are fetched at once.
import { screenLoader } from "./screens";
import { startStep } from "../core/startTrace";

for (const first of ["_app", "_app.index", "_auth", "_auth.login"])
  void screenLoader(first)().then(
    () => startStep(`${first} module`),
    () => {},
  );
