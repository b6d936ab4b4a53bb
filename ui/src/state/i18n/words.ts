// Words once left in French (the send button, the first of the month, the interval chips) and the
// photo's progress, the calendar guide for this computer.
import type { Row } from './row'

export const ROWS: readonly Row[] = [
  ["Envoyer", "Send", "Versturen"],
  ["1er", "1", "1"],
  ["1 mois", "1 month", "1 maand"],
  ["3 mois", "3 months", "3 maanden"],
  ["6 mois", "6 months", "6 maanden"],
  ["1 an", "1 year", "1 jaar"],
  ["2 ans", "2 years", "2 jaar"],
  ["3 ans", "3 years", "3 jaar"],
  ["5 ans", "5 years", "5 jaar"],
  ["10 ans", "10 years", "10 jaar"],
  ["Lecture de la photo…", "Reading the photo…", "Foto lezen…"],
  ["Pas à pas sur cet ordinateur (GNOME Agenda, Thunderbird)", "Step by step on this computer (GNOME Calendar, Thunderbird)", "Stap voor stap op deze computer (GNOME Agenda, Thunderbird)"],
  ["Copiez le lien.", "Copy the link.", "Kopieer de link."],
  ["GNOME Agenda : menu → Gérer les agendas → Ajouter un agenda, collez le lien dans le champ de l’adresse, puis Ajouter.", "GNOME Calendar: menu → Manage Calendars → Add Calendar, paste the link in the address field, then Add.", "GNOME Agenda: menu → Agenda’s beheren → Agenda toevoegen, plak de link in het adresveld en kies Toevoegen."],
  ["Thunderbird : Nouvel agenda → Sur le réseau, collez le lien comme adresse, puis abonnez-vous.", "Thunderbird: New Calendar → On the Network, paste the link as the location, then subscribe.", "Thunderbird: Nieuwe agenda → Op het netwerk, plak de link als locatie en abonneer je."],
  ["Sans abonnement, le fichier .ics créé plus haut s’ouvre d’un double clic dans le gestionnaire de fichiers.", "Without a subscription, the .ics file made above opens with a double click in the file manager.", "Zonder abonnement opent het .ics-bestand van hierboven met een dubbelklik in het bestandsbeheer."],
]
