// Agenda themes. French text, English, Dutch (Belgium).
import type { Row } from './row'

export const ROWS: readonly Row[] = [
  ["Activités des enfants", "Children’s activities", "Activiteiten van de kinderen"],
  ["École", "School", "School"],
  ["Sport", "Sport", "Sport"],
  ["Travail", "Work", "Werk"],
  ["Sorties", "Outings", "Uitstappen"],
  ["Nom du thème (ex. Garde des enfants)", "Theme name (e.g. Child custody)", "Naam van het thema (bv. Co-ouderschap)"],
  ["Nom du thème", "Theme name", "Naam van het thema"],
  ["Couleur", "Colour", "Kleur"],
  ["Icône", "Icon", "Pictogram"],
  ["Créer le thème", "Create the theme", "Thema aanmaken"],
  ["Aucun", "None", "Geen"],
  ["Nouveau thème", "New theme", "Nieuw thema"],
  ["Classez vos événements par sujet, puis affichez-en un seul d’un geste.", "Sort your events by subject, then show just one with a single tap.", "Orden je evenementen per onderwerp en toon er dan met één tik maar één."],
  ["Aucun événement", "No events", "Geen evenementen"],
  ["1 événement", "1 event", "1 evenement"],
  ["{n} événements", "{n} events", "{n} evenementen"],
  ["Thème supprimé", "Theme deleted", "Thema verwijderd"],
  ["Ses événements restent dans l’agenda, sans couleur.", "Its events stay in the calendar, without colour.", "De evenementen ervan blijven in de agenda, zonder kleur."],
]
