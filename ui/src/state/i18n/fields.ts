// Form fields and pending documents. French text, English, Dutch (Belgium).
import type { Row } from './row'

export const ROWS: readonly Row[] = [
  ["Jour", "Day", "Dag"],
  ["Année", "Year", "Jaar"],
  ["Heures", "Hours", "Uren"],
  ["Minutes", "Minutes", "Minuten"],
  ["Chaque mois", "Every month", "Elke maand"],
  ["Tous les 3 mois", "Every 3 months", "Om de 3 maanden"],
  ["Tous les 6 mois", "Every 6 months", "Om de 6 maanden"],
  ["Chaque année", "Every year", "Elk jaar"],
  ["Tous les 2 ans", "Every 2 years", "Om de 2 jaar"],
  ["Tous les 3 ans", "Every 3 years", "Om de 3 jaar"],
  ["Tous les 5 ans", "Every 5 years", "Om de 5 jaar"],
  ["Tous les 7 ans", "Every 7 years", "Om de 7 jaar"],
  ["Tous les 10 ans", "Every 10 years", "Om de 10 jaar"],
  ["Ajouter la photo de la facture", "Add the photo of the invoice", "Foto van de factuur toevoegen"],
  ["Glissez l’image ici, ou cliquez pour la choisir", "Drag the image here, or click to choose it", "Sleep de afbeelding hierheen, of klik om ze te kiezen"],
  ["Ce fichier n’est pas une image", "This file is not an image", "Dit bestand is geen afbeelding"],
  ["Joignez les PDF et autres documents dans « Documents », dans la fiche de l’échéance.", "Attach PDFs and other documents under “Documents”, on the deadline’s page.", "Voeg pdf’s en andere documenten toe onder ‘Documenten’, op de fiche van de vervaldag."],
  ["Ce format n’est pas reconnu. Essayez en JPEG ou PNG (sur iPhone : Réglages → Appareil photo → Formats → « Le plus compatible »).", "This format is not recognised. Try JPEG or PNG (on iPhone: Settings → Camera → Formats → “Most Compatible”).", "Dit formaat wordt niet herkend. Probeer JPEG of PNG (op iPhone: Instellingen → Camera → Formaten → ‘Meest compatibel’)."],
  ["Retirer", "Remove", "Verwijderen"],
  ["Ko", "KB", "kB"],
  ["Contrat, facture, certificat (PDF, photo…) : glissez-les ici ou cliquez", "Contract, invoice, certificate (PDF, photo…): drag them here or click", "Contract, factuur, attest (pdf, foto…): sleep ze hierheen of klik"],
  ["Joindre un autre document", "Attach another document", "Nog een document bijvoegen"],
]
