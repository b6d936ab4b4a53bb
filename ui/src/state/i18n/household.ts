// The household card: what the last sync read and left aside. French text, English, Dutch (Belgium).
import type { Row } from './row'

export const ROWS: readonly Row[] = [
  ["1 autre ordinateur lu à cette vérification", "1 other computer read at this check", "1 andere computer gelezen bij deze controle"],
  ["{n} autres ordinateurs lus à cette vérification", "{n} other computers read at this check", "{n} andere computers gelezen bij deze controle"],
  ["Aucun autre ordinateur lu à cette vérification", "No other computer read at this check", "Geen andere computer gelezen bij deze controle"],
  ["{name} n’a rien écrit dans le dossier depuis le {date}, il y a plus de 30 jours : vérifiez que Remdex et le programme de synchronisation y tournent.", "{name} has not written to the folder since {date}, more than 30 days ago: check that Remdex and the sync program are running there.", "{name} heeft sinds {date} niets meer in de map geschreven, meer dan 30 dagen geleden: kijk na of Remdex en het synchronisatieprogramma daar draaien."],
  ["{name} n’a rien écrit dans le dossier depuis plus de 30 jours : vérifiez que Remdex et le programme de synchronisation y tournent.", "{name} has not written to the folder for more than 30 days: check that Remdex and the sync program are running there.", "{name} heeft al meer dan 30 dagen niets in de map geschreven: kijk na of Remdex en het synchronisatieprogramma daar draaien."],
  ["Fichiers laissés de côté", "Files left aside", "Overgeslagen bestanden"],
  ["en cours de copie par le programme de synchronisation ; lu dès qu’il sera complet", "still being copied by the sync program; read as soon as it is complete", "wordt nog gekopieerd door het synchronisatieprogramma; gelezen zodra het volledig is"],
  ["incomplet ou abîmé ; relu à la prochaine synchronisation", "incomplete or damaged; read again at the next sync", "onvolledig of beschadigd; opnieuw gelezen bij de volgende synchronisatie"],
  ["ce n’est pas un fichier du foyer Remdex", "not a Remdex household file", "geen gezinsbestand van Remdex"],
  ["ce n’est pas un fichier ordinaire (lien, dossier…)", "not an ordinary file (link, folder…)", "geen gewoon bestand (koppeling, map…)"],
  ["trop volumineux pour un fichier du foyer", "too large for a household file", "te groot voor een gezinsbestand"],
  ["non lu", "not read", "niet gelezen"],
  ["Partagez vos échéances avec les autres ordinateurs de la maison : ce que l’un ajoute, modifie ou règle apparaît chez l’autre. Aucun serveur : le partage passe par un dossier que vos ordinateurs gardent synchronisé (Nextcloud, Syncthing, Dropbox ou tout dossier qu’un client cloud synchronise).", "Share your deadlines with the other computers at home: what one adds, changes or settles shows up on the other. No server: sharing goes through a folder your computers keep in sync (Nextcloud, Syncthing, Dropbox or any folder a cloud client keeps in sync).", "Deel je vervaldagen met de andere computers thuis: wat de ene toevoegt, wijzigt of afhandelt, verschijnt bij de andere. Geen server: het delen gebeurt via een map die je computers gesynchroniseerd houden (Nextcloud, Syncthing, Dropbox of elke map die een cloudprogramma synchroniseert)."],
  ["Sur chaque ordinateur, installez le programme de synchronisation (Nextcloud, Syncthing, Dropbox…) pour que le dossier apparaisse dans le gestionnaire de fichiers.", "On each computer, install the sync program (Nextcloud, Syncthing, Dropbox…) so that the folder shows up in the file manager.", "Installeer op elke computer het synchronisatieprogramma (Nextcloud, Syncthing, Dropbox…) zodat de map in het bestandsbeheer verschijnt."],
]
