// The ten flags of the language menu, from the flag icon set (only these are bundled).
import gb from "flag-icons/flags/4x3/gb.svg";
import pt from "flag-icons/flags/4x3/pt.svg";
import br from "flag-icons/flags/4x3/br.svg";
import es from "flag-icons/flags/4x3/es.svg";
import fr from "flag-icons/flags/4x3/fr.svg";
import de from "flag-icons/flags/4x3/de.svg";
import pl from "flag-icons/flags/4x3/pl.svg";
import tr from "flag-icons/flags/4x3/tr.svg";
import ua from "flag-icons/flags/4x3/ua.svg";
import ru from "flag-icons/flags/4x3/ru.svg";

const FLAGS: Record<string, string> = { gb, pt, br, es, fr, de, pl, tr, ua, ru };

export function flagUrl(country: string): string {
  return FLAGS[country] ?? gb;
}
