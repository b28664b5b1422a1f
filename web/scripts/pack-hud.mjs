// Packs the Studio HUD (built into dist-huds/studio/) with its manifest into
// dist-huds/studio-<version>.zip, a package the HUD library installs like any other.
import fs from "node:fs";
import path from "node:path";
import { zipFiles } from "./zip.mjs";

const web = path.resolve(import.meta.dirname, "..");
const built = path.join(web, "dist-huds/studio");
const manifestText = fs.readFileSync(path.join(web, "huds/studio/manifest.json"), "utf8");
const { version } = JSON.parse(manifestText);
const out = path.join(web, `dist-huds/studio-${version}.zip`);

function filesUnder(dir, prefix = "") {
  return fs
    .readdirSync(dir, { withFileTypes: true })
    .flatMap((e) =>
      e.isDirectory()
        ? filesUnder(path.join(dir, e.name), `${prefix}${e.name}/`)
        : [[`${prefix}${e.name}`, fs.readFileSync(path.join(dir, e.name))]],
    );
}

const entries = [["manifest.json", manifestText], ...filesUnder(built)];
fs.writeFileSync(out, zipFiles(entries));
console.log(`studio HUD: ${path.relative(web, out)} (${entries.length} files)`);
