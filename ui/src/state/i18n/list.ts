// Deadline list and its rows. French text, English, Dutch (Belgium).
import type { Row } from './row'

export const ROWS: readonly Row[] = [
  ["À venir", "Upcoming", "Komend"],
  ["Réglées", "Done", "Geregeld"],
  ["Toutes", "All", "Alle"],
  ["Rien en retard. Bravo !", "Nothing overdue. Well done!", "Niets te laat. Goed zo!"],
  ["Rien de réglé pour l’instant.", "Nothing sorted yet.", "Nog niets geregeld."],
  ["Rien par ici.", "Nothing here.", "Niets te zien."],
  ["Remdex veille, vous pouvez souffler.", "Remdex is keeping watch, you can relax.", "Remdex waakt, je kunt op je twee oren slapen."],
  ["Votre coffre", "Your vault", "Je kluis"],
  ["Ajouter", "Add", "Toevoegen"],
  ["Rechercher", "Search", "Zoeken"],
  ["C'est fait", "Done", "Gedaan"],
  ["Marquer comme fait", "Mark as done", "Markeren als gedaan"],
  ["Catégories", "Categories", "Categorieën"],
  ["Thèmes", "Themes", "Thema’s"],
]
