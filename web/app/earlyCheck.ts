// The first check of the stored sign-in, started as soon as the page's code runs: the entry
// imports this module first, so the check's first calls to the program go out while the rest of
// the page's code is still being evaluated, not after it. The program sent the request itself
// as it started; the check takes that answer.
import { codeIn } from "./codeIn";
import { fetchCurrentUser } from "../core/account/account";
import { firstAccountCheck } from "../core/native/services";
import { startFirstCheck } from "../core/account/firstCheck";
import { startStep } from "../core/startTrace";

startStep("code in", codeIn);
startStep("check started");
// The program sent the request as it started; its answer is asked for at once.
export const firstCheck = startFirstCheck(fetchCurrentUser(firstAccountCheck()));
// Its failure is the provider's to handle once it has mounted, not an unhandled rejection before.
firstCheck.promise.then(
  () => startStep("check answered"),
  () => startStep("check answered"),
);
